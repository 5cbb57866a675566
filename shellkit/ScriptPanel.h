#pragma once

#include "platform/GObjectPtr.h"
#include "shellkit/PageSheets.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>
#include <string_view>

namespace korvel {

// A page's alert, confirmation or prompt as a question on its host's
// sheets: "好" for an alert, "取消" and "确定" for the others, with a bounded
// part of its text; a prompt has a field with a bounded part of its starting
// text. The page's script waits until it is answered; it is answered
// exactly once, also when the question goes away unanswered.
class ScriptPanel {
  public:
    // The question for `dialog`, an alert, confirmation or prompt; Return
    // gives "好" or "确定" (and the prompt's text), Escape and closing give
    // "好" or "取消" (a prompt's null).
    static PageSheets::Question question(WebKitScriptDialog* dialog);
    // The same with `message` shown in place of the dialog's own text.
    static PageSheets::Question question(WebKitScriptDialog* dialog, std::string_view message);

    // The most of a message the sheet shows.
    static constexpr size_t kMaxCharacters = 400;
    static constexpr size_t kMaxLines = 12;
    // The most text a prompt's field takes, its starting text included.
    static constexpr size_t kMaxInputCharacters = 1000;

    explicit ScriptPanel(WebKitScriptDialog* dialog);
    ~ScriptPanel();
    ScriptPanel(const ScriptPanel&) = delete;
    ScriptPanel& operator=(const ScriptPanel&) = delete;

    // `text` is a prompt's answer when `confirmed`.
    void answer(bool confirmed, const std::string& text = {});

  private:
    std::unique_ptr<WebKitScriptDialog, FreeWith<webkit_script_dialog_unref>> dialog_;
};

} // namespace korvel
