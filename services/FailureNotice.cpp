/*
 * Builds the failure message and picks the window it shows over. A null weak pointer alone cannot
 * tell a closed window from one that was never given, so a flag set at construction separates the
 * two.
 */
#include "services/FailureNotice.h"

#include "shellkit/AccessibleNames.h"

namespace korvel {
namespace {

constexpr const char* kClose = "关闭";

GObjectPtr<GtkWindow> activeWindow() {
    auto* app = g_application_get_default();
    return GTK_IS_APPLICATION(app)
               ? GObjectPtr<GtkWindow>::ref(gtk_application_get_active_window(GTK_APPLICATION(app)))
               : nullptr;
}

} // namespace

FailureNotice::FailureNotice(GtkWindow* parent) : parent_(parent), none_(parent == nullptr) {}

bool FailureNotice::still(GObjectPtr<GtkWindow>& window) const {
    window = parent_.lock();
    return window || none_;
}

AdwMessageDialog* FailureNotice::prepare(const char* heading, const std::string& body) const {
    GObjectPtr<GtkWindow> window;
    if (!still(window))
        return nullptr;
    // A null window gets this far only when none was given at the start. If there is no active
    // window either, the dialog has no parent and stands alone.
    if (!window)
        window = activeWindow();
    auto* dialog = ADW_MESSAGE_DIALOG(adw_message_dialog_new(window.get(), heading, body.c_str()));
    AccessibleNames::describe(GTK_WIDGET(dialog), body.c_str());
    adw_message_dialog_add_responses(dialog, "close", kClose, nullptr);
    adw_message_dialog_set_close_response(dialog, "close");
    return dialog;
}

void FailureNotice::show(const char* heading, const std::string& body) const {
    if (auto* dialog = prepare(heading, body))
        gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace korvel
