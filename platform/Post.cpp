#include "platform/Post.h"

#include "platform/GObjectPtr.h"

namespace korvel {
namespace {

gboolean runOnce(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

void attach(GSource* raw, GMainContext* context, std::function<void()> task) {
    GSourcePtr source(raw);
    g_source_set_callback(source.get(), runOnce, new std::function<void()>(std::move(task)),
                          destroyTask);
    g_source_attach(source.get(), context);
}

} // namespace

void postTo(GMainContext* context, std::function<void()> task) {
    // Default priority, like the I/O it passes on: an idle source would wait
    // behind every input event and redraw of a busy window.
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    attach(source.release(), context, std::move(task));
}

void postDelayed(unsigned ms, std::function<void()> task) {
    attach(g_timeout_source_new(ms), nullptr, std::move(task));
}

} // namespace korvel
