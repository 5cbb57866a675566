/*
 * Copies a web view's title into its accessible label, once at the start and again on each title
 * notification.
 */
#include "platform/WebViewLabel.h"

#include <string>

namespace korvel {
namespace {

void update(WebKitWebView* view) {
    const char* title = webkit_web_view_get_title(view);
    // The title is null or empty while the document has none; both give kUntitled, never an empty
    // label.
    const std::string name = title && *title ? title : WebViewLabel::kUntitled;
    gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.c_str(), -1);
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer) {
    update(view);
}

} // namespace

SignalConnection WebViewLabel::follow(WebKitWebView* view) {
    update(view);
    return SignalConnection(view,
                            g_signal_connect(view, "notify::title", G_CALLBACK(onTitle), nullptr));
}

} // namespace korvel
