/*
 * Hands a callable to a worker thread by way of a GTask, which carries a heap copy of it and
 * deletes that copy when released.
 */
#include "platform/Background.h"

#include "platform/GObjectPtr.h"

#include <gio/gio.h>

namespace korvel {
namespace {

void runTask(GTask* task, gpointer, gpointer data, GCancellable*) {
    (*static_cast<std::function<void()>*>(data))();
    g_task_return_boolean(task, TRUE);
}

void destroyTask(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void runInBackground(std::function<void()> task) {
    auto gtask = GObjectPtr<GTask>::adopt(g_task_new(nullptr, nullptr, nullptr, nullptr));
    g_task_set_task_data(gtask.get(), new std::function<void()>(std::move(task)), destroyTask);
    // GLib holds its own reference until the thread is done, so gtask may go at return.
    g_task_run_in_thread(gtask.get(), runTask);
}

} // namespace korvel
