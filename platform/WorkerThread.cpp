/*
 * Runs a GLib main loop on a thread of its own, from a constructor that waits for the loop to a
 * destructor that ends and joins it.
 */
#include "platform/WorkerThread.h"

#include "platform/Post.h"

#include <future>

namespace korvel {

WorkerThread::WorkerThread(const char* name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
    std::promise<void> started;
    auto running = started.get_future();
    thread_ = std::thread([this, name, &started] {
#ifdef __linux__
        pthread_setname_np(pthread_self(), name);
#endif
        g_main_context_push_thread_default(context_.get());
        // Fulfilled from inside the loop, so the constructor returns only once tasks are being
        // dispatched.
        postTo(context_.get(), [&started] { started.set_value(); });
        g_main_loop_run(loop_.get());
        // Let sources that finish on cancellation (pending I/O) run their
        // last callbacks before the context goes away.
        for (int i = 0; i < 1000 && g_main_context_iteration(context_.get(), FALSE); ++i) {
        }
        g_main_context_pop_thread_default(context_.get());
    });
    running.wait();
}

WorkerThread::~WorkerThread() {
    postTo(context_.get(), [loop = loop_.get()] { g_main_loop_quit(loop); });
    // A thread cannot join itself, so the object must not be destroyed from one of its own tasks.
    if (thread_.joinable())
        thread_.join();
}

void WorkerThread::post(std::function<void()> task) {
    postTo(context_.get(), std::move(task));
}

} // namespace korvel
