#include "PageScript.h"

#include "TestSupport.h"

#include <cstdlib>

namespace korvel::test {

std::string evalJson(WebKitWebView* view, const std::string& script) {
    struct State {
        bool finished = false;
        std::string json;
    } state;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GErrorPtr error;
            auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, GErrorOut(error)));
            if (value)
                s->json = takeString(jsc_value_to_json(value.get(), 0));
            s->finished = true;
        },
        &state);
    // The callback points at `state`: wait for it whatever happens.
    if (!runUntil([&] { return state.finished; }, std::chrono::seconds(30)))
        std::abort();
    return state.json;
}

} // namespace korvel::test
