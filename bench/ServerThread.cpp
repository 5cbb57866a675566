#include "ServerThread.h"

#include <future>
#include <pthread.h>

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
        pthread_getcpuclockid(pthread_self(), &clock_);
    });
}

double ServerThread::cpuMs() const {
    timespec now{};
    clock_gettime(clock_, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

ServerThread::~ServerThread() {
    runOn(thread_, [this] { server_.reset(); });
}

} // namespace korvel::bench
