#pragma once

#include "platform/PageSheets.h"

#include <webkit/webkit.h>

#include <memory>
#include <string_view>

namespace korvel {

// A page's alert or confirmation as a question on its host's sheets: "好"
// for an alert, "取消" and "确定" for a confirmation, with a bounded part of
// its text. The page's script waits until it is answered; it is answered
// exactly once, also when the question goes away unanswered.
class ScriptPanel {
  public:
    // The question for `dialog`, an alert or a confirmation; Return gives
    // "好" or "确定", Escape and closing give "好" or "取消".
    static PageSheets::Question question(WebKitScriptDialog* dialog);
    // The same with `message` shown in place of the dialog's own text.
    static PageSheets::Question question(WebKitScriptDialog* dialog, std::string_view message);

    // The most of a message the sheet shows.
    static constexpr size_t kMaxCharacters = 400;
    static constexpr size_t kMaxLines = 12;

    explicit ScriptPanel(WebKitScriptDialog* dialog);
    ~ScriptPanel();
    ScriptPanel(const ScriptPanel&) = delete;
    ScriptPanel& operator=(const ScriptPanel&) = delete;

    void answer(bool confirmed);

  private:
    struct DialogUnref {
        void operator()(WebKitScriptDialog* d) const { webkit_script_dialog_unref(d); }
    };
    std::unique_ptr<WebKitScriptDialog, DialogUnref> dialog_;
};

} // namespace korvel
