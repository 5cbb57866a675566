/*
 * Loads a small built-in sheet into GTK once per process, at the application priority, which
 * outranks the theme.
 */
#include "platform/Stylesheet.h"

#include "platform/GObjectPtr.h"

#include <gtk/gtk.h>

namespace korvel {

namespace {
// A white level w with alpha a is rgba(w*255, w*255, w*255, a).
constexpr const char* kCss = R"css(
.korvel-host { background-color: white; }
.korvel-fatal { font-size: 15px; color: rgba(89, 89, 89, 1); }
)css";
} // namespace

void Stylesheet::install() {
    static bool installed = false;
    auto* display = gdk_display_get_default();
    if (installed || !display)
        return;
    // Set only after a display was found, so a call made too early leaves a later one free to
    // install.
    installed = true;
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kCss, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace korvel
