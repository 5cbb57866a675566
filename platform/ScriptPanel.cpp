#include "platform/ScriptPanel.h"

#include "platform/Utf8.h"

namespace korvel {

PageSheets::Question ScriptPanel::question(WebKitScriptDialog* dialog) {
    const bool confirm =
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    PageSheets::Question question;
    // A bounded part of the text, so any message lays out at once.
    const char* message = webkit_script_dialog_get_message(dialog);
    question.message = Utf8::excerpt(message ? message : "", kMaxCharacters, kMaxLines);
    question.labels =
        confirm ? std::vector<std::string>{"取消", "确定"} : std::vector<std::string>{"好"};
    question.dismissal = 0;
    // The safe answer has the focus (Return gives it); 确定 is still drawn
    // as the suggested one.
    question.preferred = 0;
    question.suggested = confirm ? 1 : 0;
    // The question owns the answer: dropped unasked, it still closes.
    question.answer = [panel = std::make_shared<ScriptPanel>(dialog)](size_t choice) {
        panel->answer(choice == 1);
    };
    return question;
}

ScriptPanel::ScriptPanel(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}

ScriptPanel::~ScriptPanel() {
    // Never answered (the host went first): the page must not wait forever.
    if (dialog_)
        webkit_script_dialog_close(dialog_.get());
}

void ScriptPanel::answer(bool confirmed) {
    if (!dialog_)
        return;
    if (webkit_script_dialog_get_dialog_type(dialog_.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog_.get(), confirmed);
    webkit_script_dialog_close(dialog_.get());
    dialog_.reset();
}

} // namespace korvel
