/*
 * Runs batches of GETs through one SoupSession used on a worker thread, while the caller blocks on
 * a future. The first requests are posted to the worker; after that each completion starts the
 * next one, and the last completion fulfils the promise with the time spent and the answers
 * counted.
 */
#include "BareClient.h"

#include <future>
#include <memory>

namespace korvel::bench {
namespace {

// Requests carry a bare pointer to their batch, so it must outlive every completion.
struct Batch {
    SoupSession* session = nullptr;
    std::string url;
    int total = 0;
    int started = 0;
    int finished = 0;
    int answered = 0;
    std::chrono::steady_clock::time_point begin;
    std::promise<BareClient::Run> done;

    void startOne() {
        ++started;
        auto message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", url.c_str()));
        soup_session_send_and_read_async(session, message.get(), G_PRIORITY_DEFAULT, nullptr,
                                         onRead, this);
    }

    static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Batch*>(data);
        auto* session = SOUP_SESSION(source);
        GBytesPtr bytes(soup_session_send_and_read_finish(session, result, nullptr));
        SoupMessage* message = soup_session_get_async_result_message(session, result);
        if (bytes && message && soup_message_get_status(message) == 200)
            ++self->answered;
        ++self->finished;
        // With 20 requests and 4 in flight, completion 1 starts request 5 and completion 16 starts
        // request 20; the last four start none.
        if (self->started < self->total)
            self->startOne();
        if (self->finished == self->total) {
            const std::chrono::duration<double, std::milli> spent =
                std::chrono::steady_clock::now() - self->begin;
            self->done.set_value({spent.count(), self->answered});
        }
    }
};

} // namespace

// Waiting keeps the local promise alive for the lambda and ensures that session_ is set before get
// can read it.
BareClient::BareClient() {
    std::promise<void> made;
    auto future = made.get_future();
    thread_.post([&] {
        // The relay's connection limits, so that the two compare like for like.
        session_ = GObjectPtr<SoupSession>::adopt(
            soup_session_new_with_options("max-conns-per-host", 6, "max-conns", 17, nullptr));
        made.set_value();
    });
    future.wait();
}

// The session is aborted and released on the worker that uses it, while thread_ still exists to
// run the task.
BareClient::~BareClient() {
    std::promise<void> gone;
    auto future = gone.get_future();
    thread_.post([&] {
        soup_session_abort(session_.get());
        session_.reset();
        gone.set_value();
    });
    future.wait();
}

BareClient::Run BareClient::get(const std::string& url, int total, int inFlight,
                                std::chrono::milliseconds limit) {
    auto batch = std::make_shared<Batch>();
    batch->session = session_.get();
    batch->url = url;
    batch->total = total;
    auto result = batch->done.get_future();
    thread_.post([batch, inFlight] {
        batch->begin = std::chrono::steady_clock::now();
        while (batch->started < batch->total && batch->started < inFlight)
            batch->startOne();
    });
    if (result.wait_for(limit) != std::future_status::ready) {
        // The batch stays alive for the completions still to come.
        static std::vector<std::shared_ptr<Batch>> abandoned;
        abandoned.push_back(batch);
        // A time of -1 marks a timeout; answers that did arrive are not reported.
        return {-1, 0};
    }
    return result.get();
}

} // namespace korvel::bench
