#include "platform/ScriptPanel.h"

#include "platform/Signal.h"
#include "platform/Utf8.h"

#include <adwaita.h>

#include <cstring>

namespace korvel {

void ScriptPanel::present(GtkWindow* parent, WebKitScriptDialog* dialog) {
    const bool confirm =
        webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // A bounded part of the text, so any message lays out at once.
    const char* message = webkit_script_dialog_get_message(dialog);
    const auto text = Utf8::excerpt(message ? message : "", kMaxCharacters, kMaxLines);
    auto* panel = ADW_MESSAGE_DIALOG(adw_message_dialog_new(parent, nullptr, text.c_str()));
    if (confirm) {
        adw_message_dialog_add_responses(panel, "cancel", "取消", "ok", "确定", nullptr);
        adw_message_dialog_set_close_response(panel, "cancel");
    } else {
        adw_message_dialog_add_responses(panel, "ok", "好", nullptr);
        adw_message_dialog_set_close_response(panel, "ok");
    }
    adw_message_dialog_set_default_response(panel, "ok");
    // The panel owns the answer until it is finalized.
    connectSignalOwned<&ScriptPanel::onResponse>(panel, "response",
                                                 std::make_shared<ScriptPanel>(dialog));
    gtk_window_present(GTK_WINDOW(panel));
}

ScriptPanel::ScriptPanel(WebKitScriptDialog* dialog) : dialog_(webkit_script_dialog_ref(dialog)) {}

ScriptPanel::~ScriptPanel() {
    // Never answered (the window went first): the page must not wait forever.
    if (dialog_)
        webkit_script_dialog_close(dialog_.get());
}

void ScriptPanel::onResponse(const char* response) {
    if (!dialog_)
        return;
    if (webkit_script_dialog_get_dialog_type(dialog_.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog_.get(),
                                                   response && std::strcmp(response, "ok") == 0);
    webkit_script_dialog_close(dialog_.get());
    dialog_.reset();
}

} // namespace korvel
