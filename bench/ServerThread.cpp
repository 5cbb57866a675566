#include "ServerThread.h"

#include <future>

namespace korvel::bench {
namespace {

// Runs `task` on `thread` and waits for it.
void runOn(WorkerThread& thread, std::function<void()> task) {
    std::promise<void> ran;
    auto future = ran.get_future();
    thread.post([&] {
        task();
        ran.set_value();
    });
    future.wait();
}

} // namespace

ServerThread::ServerThread(test::LocalServer::Handler handler) {
    // Made on the thread so that it listens on that thread's context.
    runOn(thread_, [&] {
        server_ = std::make_unique<test::LocalServer>(std::move(handler));
        base_ = server_->url("");
    });
}

ServerThread::~ServerThread() {
    runOn(thread_, [this] { server_.reset(); });
}

} // namespace korvel::bench
