#include "shellkit/WebViewLabel.h"

#include "platform/Signal.h"
#include "shellkit/AccessibleNames.h"

#include <string>

namespace korvel {
namespace {

void update(WebKitWebView* view) {
    const char* title = webkit_web_view_get_title(view);
    const std::string name = title && *title ? title : WebViewLabel::kUntitled;
    AccessibleNames::name(GTK_WIDGET(view), name.c_str());
}

// The engine keeps a text widget of its own inside the view (where the focus
// lands when Tab leaves the document). Nobody sees it, but where the page's
// tree is the window's it sits beside the document as an unnamed text field;
// as a presentation it leaves the tree (GTK presents no such widget).
void hideEngineText(WebKitWebView* view) {
    for (auto* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_TEXT_VIEW(child))
            g_object_set(child, "accessible-role", GTK_ACCESSIBLE_ROLE_PRESENTATION, nullptr);
    }
}

void onTitle(WebKitWebView* view, GParamSpec*, gpointer) {
    update(view);
}

} // namespace

SignalConnection WebViewLabel::follow(WebKitWebView* view) {
    hideEngineText(view);
    update(view);
    return connectCallback<&onTitle>(view, "notify::title", nullptr);
}

} // namespace korvel
