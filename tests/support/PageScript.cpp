/*
 * Turns WebKit's asynchronous script calls into blocking ones that return JSON text. Each function
 * puts an Evaluation on its stack, starts the call with that object as callback data, then
 * iterates the main context until the callback has stored the result.
 */
#include "PageScript.h"

#include "TestSupport.h"

#include <cstdlib>

namespace korvel::test {
namespace {

struct Evaluation {
    using Finish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);
    explicit Evaluation(Finish f) : finish(f) {}

    // Both WebKit finish functions share this signature, so one callback serves both calls.
    Finish finish;
    bool finished = false;
    std::string json;

    static void done(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Evaluation*>(data);
        // No GError is passed, so the reason for a failure is dropped: the value is null and json
        // stays empty.
        auto value =
            GObjectPtr<JSCValue>::adopt(self->finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (value)
            self->json = takeString(jsc_value_to_json(value.get(), 0));
        self->finished = true;
    }

    // A limit that runs out ends the whole test process, not just the current test.
    std::string wait(std::chrono::milliseconds limit) {
        // The callback points at this object: wait for it whatever happens.
        if (!runUntil([&] { return finished; }, limit))
            std::abort();
        return json;
    }
};

} // namespace

std::string evalJson(WebKitWebView* view, const std::string& script) {
    Evaluation evaluation{webkit_web_view_evaluate_javascript_finish};
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        Evaluation::done, &evaluation);
    return evaluation.wait(std::chrono::seconds(30));
}

std::string callAsyncJson(WebKitWebView* view, const std::string& body,
                          std::chrono::milliseconds limit) {
    Evaluation evaluation{webkit_web_view_call_async_javascript_function_finish};
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, Evaluation::done, &evaluation);
    return evaluation.wait(limit);
}

} // namespace korvel::test
