#include "shellkit/ScriptPanel.h"

#include "platform/Utf8.h"

namespace korvel {

namespace {

// At most `characters` characters from the start of `text`, cut between
// two of them, made well-formed.
std::string startOf(std::string_view text, size_t characters) {
    size_t bytes = 0;
    for (size_t n = 0; n < characters && bytes < text.size(); ++n)
        bytes += Utf8::next(text.substr(bytes)).length;
    return Utf8::wellFormed(text.substr(0, bytes));
}

} // namespace

PageSheets::Question ScriptPanel::question(WebKitScriptDialog* dialog) {
    const char* message = webkit_script_dialog_get_message(dialog);
    return question(dialog, message ? message : "");
}

PageSheets::Question ScriptPanel::question(WebKitScriptDialog* dialog, std::string_view message) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    const bool confirm =
        type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_PROMPT;
    PageSheets::Question question;
    // A bounded part of the text, so any message lays out at once.
    question.message = Utf8::excerpt(message, kMaxCharacters, kMaxLines);
    question.labels =
        confirm ? std::vector<std::string>{"取消", "确定"} : std::vector<std::string>{"好"};
    question.dismissal = 0;
    // A confirmation's safe answer has the focus (Return gives it); 确定 is
    // still drawn as the suggested one. A prompt's Return gives its text.
    question.preferred = type == WEBKIT_SCRIPT_DIALOG_PROMPT ? 1 : 0;
    question.suggested = confirm ? 1 : 0;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        const char* value = webkit_script_dialog_prompt_get_default_text(dialog);
        question.text =
            std::make_shared<std::string>(startOf(value ? value : "", kMaxInputCharacters));
        question.maxCharacters = int(kMaxInputCharacters);
    }
    // The question owns the answer: dropped unasked, it still closes.
    question.answer = [panel = std::make_shared<ScriptPanel>(dialog),
                       text = question.text](size_t choice) {
        panel->answer(choice == 1, text ? *text : std::string());
    };
    return question;
}

ScriptPanel::ScriptPanel(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}

ScriptPanel::~ScriptPanel() {
    // Never answered (the host went first): the page must not wait forever.
    if (dialog_)
        webkit_script_dialog_close(dialog_.get());
}

void ScriptPanel::answer(bool confirmed, const std::string& text) {
    if (!dialog_)
        return;
    const auto type = webkit_script_dialog_get_dialog_type(dialog_.get());
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog_.get(), confirmed);
    // A prompt closed without a text answers null.
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && confirmed)
        webkit_script_dialog_prompt_set_text(dialog_.get(), text.c_str());
    webkit_script_dialog_close(dialog_.get());
    dialog_.reset();
}

} // namespace korvel
