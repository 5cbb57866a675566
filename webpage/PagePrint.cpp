/*
 * Shows the print dialog and hands what was chosen to a WebKit print operation. Two paths reach
 * run(): the print action, and the page's own print signal when granted_ says the user has pressed
 * or typed since the last time. dialog_ is set only while a dialog is up, which keeps it to one at
 * a time. The settings and page setup of an accepted dialog are kept to fill the next one.
 */
#include "webpage/PagePrint.h"

#include "platform/Post.h"
#include "platform/Signal.h"

#include <gtk/gtkunixprint.h>

#include <utility>

namespace korvel {

// Use this rather than the constructor: the signals are connected only here, and onPrint needs a
// shared owner for weak_from_this.
std::shared_ptr<PagePrint> PagePrint::attach(WebKitWebView* view) {
    auto print = std::make_shared<PagePrint>(view);
    auto* widget = GTK_WIDGET(view);
    // The user's own input, seen before the page gets it.
    auto* press = gtk_gesture_click_new();
    // Borrowed: the view takes over the controller below.
    print->press_ = GTK_GESTURE(press);
    // Button 0 means any mouse button, not just the first.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    auto* keys = gtk_event_controller_key_new();
    for (auto* controller : {GTK_EVENT_CONTROLLER(press), keys}) {
        gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
        gtk_widget_add_controller(widget, controller);
    }
    print->connections_.push_back(
        connectSignal<&PagePrint::onPressed>(press, "pressed", print.get()));
    print->connections_.push_back(
        connectSignal<&PagePrint::onKey>(keys, "key-pressed", print.get()));
    print->connections_.push_back(connectSignal<&PagePrint::onPrint>(view, "print", print.get()));
    return print;
}

PagePrint::PagePrint(WebKitWebView* view) : view_(view) {}

PagePrint::~PagePrint() {
    // Disconnected first, so that destroying the dialog does not call onDestroyed on an object
    // half gone.
    connections_.clear();
    if (dialog_)
        gtk_window_destroy(GTK_WINDOW(dialog_));
}

void PagePrint::addActions(GActionMap* page) {
    action_ = std::make_unique<PageAction>(page, "print", [this] { run(); });
}

GtkWindow* PagePrint::dialog() const {
    return dialog_ ? GTK_WINDOW(dialog_) : nullptr;
}

void PagePrint::run() {
    // The key or press that led here may itself have set the grant; left standing, it would let
    // the page's script open another dialog after this one.
    granted_ = false;
    if (dialog_) {
        gtk_window_present(GTK_WINDOW(dialog_));
        return;
    }
    auto view = view_.lock();
    if (!view)
        return;
    auto* root = gtk_widget_get_root(GTK_WIDGET(view.get()));
    dialog_ = gtk_print_unix_dialog_new("打印", GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(dialog_);
    // What the engine lays out itself, as its own dialog offers.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(
                    GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                    GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                    GTK_PRINT_CAPABILITY_SCALE));
    if (!settings_)
        settings_ = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
    gtk_print_unix_dialog_set_settings(dialog, settings_.get());
    if (pageSetup_)
        gtk_print_unix_dialog_set_page_setup(dialog, pageSetup_.get());
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
    connections_.push_back(connectSignal<&PagePrint::onResponse>(dialog_, "response", this));
    connections_.push_back(connectSignal<&PagePrint::onDestroyed>(dialog_, "destroy", this));
    gtk_window_present(GTK_WINDOW(dialog_));
}

void PagePrint::onResponse(int response) {
    if (!dialog_)
        return;
    // Cleared before the window is destroyed, so run() can build a new dialog and a second
    // response finds nothing to do. Anything but OK, or a view already gone, keeps the earlier
    // choices.
    auto* dialog = GTK_PRINT_UNIX_DIALOG(std::exchange(dialog_, nullptr));
    auto view = view_.lock();
    if (response == GTK_RESPONSE_OK && view) {
        // The dialog hands over a new settings object but only lends its page setup, hence adopt
        // here and ref below.
        settings_ = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
        pageSetup_ = GObjectPtr<GtkPageSetup>::ref(gtk_print_unix_dialog_get_page_setup(dialog));
        auto operation =
            GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view.get()));
        webkit_print_operation_set_print_settings(operation.get(), settings_.get());
        webkit_print_operation_set_page_setup(operation.get(), pageSetup_.get());
        // The operation holds itself until the engine has drawn the pages.
        webkit_print_operation_print(operation.get());
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
}

gboolean PagePrint::onPrint(WebKitPrintOperation*) {
    // The page's window.print(): answered at once whatever happens, so the
    // page never waits on the dialog.
    if (!dialog_ && granted_) {
        // Spent before the dialog opens: one click followed by three window.print() calls gives
        // one dialog, as the second and third find no grant.
        granted_ = false;
        postToMain([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->run();
        });
    }
    // TRUE keeps WebKit from showing its own dialog.
    return TRUE;
}

// Covers a dialog destroyed without a response; otherwise run() would present a dead window.
void PagePrint::onDestroyed() {
    dialog_ = nullptr;
}

void PagePrint::onPressed(int, double, double) {
    granted_ = true;
    // Step aside: the press goes on to the page untouched.
    gtk_gesture_set_state(press_, GTK_EVENT_SEQUENCE_DENIED);
}

// Whatever the key, a lone modifier included, it counts as a grant.
gboolean PagePrint::onKey(guint, guint, GdkModifierType) {
    granted_ = true;
    return FALSE; // the page gets the key as ever
}

} // namespace korvel
