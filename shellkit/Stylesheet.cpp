/*
 * Styles the shell's widgets in two CSS layers on the default display: a base sheet with light
 * colours that stays in place, and a dark sheet laid over it only while libadwaita's style manager
 * reports dark. A dark theme named in GTK_THEME is first turned into a flag, which then picks the
 * manager's colour scheme. adoptThemeVariant therefore has to run before install, which asks
 * systemScheme only once. From then on the manager's notify::dark signal drives followStyle.
 */
#include "shellkit/Stylesheet.h"

#include "platform/GObjectPtr.h"
#include "platform/Signal.h"
#include "platform/ThemeName.h"

#include <adwaita.h>

namespace korvel {

namespace {
// Goes from false to true at most, in adoptThemeVariant. Once GTK_THEME is unset, this is the only
// trace that a dark theme was asked for.
bool themeAskedDark = false;

// A white level w with alpha a is rgba(w*255, w*255, w*255, a).
constexpr const char* kCss = R"css(
.korvel-host { background-color: white; }
.korvel-fatal { font-size: 15px; color: rgba(89, 89, 89, 1); }

/* The in-app page. Accent: red 0.13, green 0.45, blue 0.86. Its grounds
   are the view's, white in the light style. */
.korvel-page { background-color: @view_bg_color; }
.korvel-page-bar {
  background-color: @view_bg_color;
  box-shadow: inset 0 -1px rgba(230, 230, 230, 1); /* the separator, a hairline */
}
/* The bar's own buttons; the menu's popover keeps the theme's. */
.korvel-page-bar > box > button, .korvel-page-bar > box > menubutton > button {
  min-height: 0; min-width: 0; padding: 0; border-radius: 8px;
  background: none; box-shadow: none; color: rgba(33, 115, 219, 1);
}
.korvel-page-bar > box > button:hover, .korvel-page-bar > box > menubutton > button:hover {
  background-color: rgba(33, 115, 219, 0.08);
}
.korvel-page-bar > box > button:active, .korvel-page-bar > box > menubutton > button:active {
  background-color: rgba(33, 115, 219, 0.16);
}
.korvel-page-close { font-size: 15px; }
.korvel-page-title { font-size: 17px; font-weight: 600; color: rgba(31, 31, 31, 1); }
.korvel-page-url { font-size: 10px; color: rgba(140, 140, 140, 1); }
progressbar.korvel-page-progress { transition: opacity 150ms ease-out; }
progressbar.korvel-page-progress-done { opacity: 0; }
progressbar.korvel-page-progress > trough {
  min-height: 2px; min-width: 0; padding: 0; margin: 0;
  border: none; border-radius: 0; background: none; box-shadow: none;
}
progressbar.korvel-page-progress > trough > progress {
  min-height: 2px; margin: 0; border: none; border-radius: 0;
  background-color: rgba(33, 115, 219, 1);
}
.korvel-page-panel { background-color: @view_bg_color; }
.korvel-page-panel-heading { font-size: 17px; font-weight: 600; color: rgba(38, 38, 38, 1); }
.korvel-page-panel-message { font-size: 14px; color: rgba(115, 115, 115, 1); }
.korvel-page-panel-button {
  font-size: 15px; font-weight: 500; border-radius: 12px; padding: 0; min-height: 0;
  box-shadow: none;
}
.korvel-page-panel-button.korvel-filled {
  background-color: rgba(33, 115, 219, 1); color: @accent_fg_color;
}
.korvel-page-panel-button.korvel-filled:hover { background-color: rgba(28, 102, 196, 1); }
.korvel-page-panel-button.korvel-outlined {
  background-color: @view_bg_color; color: rgba(33, 115, 219, 1);
  border: 1px solid rgba(33, 115, 219, 0.35);
}
.korvel-page-panel-button.korvel-outlined:hover { background-color: rgba(33, 115, 219, 0.06); }
/* A page's question, over its content (and under the in-app page's bar). */
.korvel-page-sheet { background-color: rgba(0, 0, 0, 0.32); }
.korvel-page-sheet-card {
  background-color: @view_bg_color; border-radius: 14px; padding: 20px 18px 14px 18px;
  margin: 24px; min-width: 240px; box-shadow: 0 4px 18px rgba(0, 0, 0, 0.25);
}
.korvel-page-sheet-message { font-size: 15px; color: rgba(31, 31, 31, 1); margin-bottom: 16px; }
.korvel-page-sheet-buttons button { min-height: 36px; border-radius: 10px; font-size: 15px; }
.korvel-page-sheet-field { min-width: 220px; min-height: 36px; margin-bottom: 16px; font-size: 15px; }
)css";

// The dark style: the page's greys and its accent give way to libadwaita's
// named colours, which the style manager has made dark.
constexpr const char* kDarkCss = R"css(
.korvel-page-bar { box-shadow: inset 0 -1px alpha(@view_fg_color, 0.15); }
.korvel-page-bar button { color: @accent_color; }
.korvel-page-bar button:hover { background-color: alpha(@accent_color, 0.1); }
.korvel-page-bar button:active { background-color: alpha(@accent_color, 0.2); }
.korvel-page-title, .korvel-page-panel-heading { color: @view_fg_color; }
.korvel-page-url, .korvel-page-panel-message { color: alpha(@view_fg_color, 0.6); }
progressbar.korvel-page-progress > trough > progress { background-color: @accent_bg_color; }
.korvel-page-panel-button.korvel-filled { background-color: @accent_bg_color; }
.korvel-page-panel-button.korvel-filled:hover { background-color: mix(@accent_bg_color, @view_fg_color, 0.1); }
.korvel-page-panel-button.korvel-outlined {
  color: @accent_color; border-color: alpha(@accent_color, 0.35);
}
.korvel-page-panel-button.korvel-outlined:hover { background-color: alpha(@accent_color, 0.08); }
.korvel-page-sheet { background-color: rgba(0, 0, 0, 0.5); }
.korvel-page-sheet-card { background-color: @dialog_bg_color; }
.korvel-page-sheet-message { color: @dialog_fg_color; }
)css";

// Serves both as the signal's handler and as a direct call from install, so it goes by the
// manager's present state. `provider` is the dark sheet. Its priority, one step above the base
// sheet's, makes its declarations win: .korvel-page-sheet goes from 0.32 to 0.5 black, while sizes
// and paddings it leaves out still come from the base.
void followStyle(AdwStyleManager* manager, GParamSpec*, gpointer provider) {
    auto* display = gdk_display_get_default();
    if (!display)
        return;
    // Removing a provider that was never added does nothing, as on the first call in the light
    // style.
    if (adw_style_manager_get_dark(manager))
        gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    else
        gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider));
}
} // namespace

void Stylesheet::adoptThemeVariant() {
    const char* theme = g_getenv("GTK_THEME");
    // When the variable is unset or not judged dark, it and the flag stay as they are. `theme`
    // points into the environment, so it must not be used after the g_unsetenv below.
    if (!theme || !ThemeName::isDark(theme, theme))
        return;
    themeAskedDark = true;
    // Still single-threaded: nothing reads the environment yet. The web
    // processes started later see the style manager's choice instead.
    g_unsetenv("GTK_THEME");
}

AdwColorScheme Stylesheet::systemScheme() {
    // PREFER_DARK still yields to a system that asks for light; DEFAULT is light unless the system
    // asks for dark.
    return themeAskedDark ? ADW_COLOR_SCHEME_PREFER_DARK : ADW_COLOR_SCHEME_DEFAULT;
}

void Stylesheet::install() {
    static bool installed = false;
    auto* display = gdk_display_get_default();
    // Without a display the flag stays false, so a later call, made once there is one, still
    // installs.
    if (installed || !display)
        return;
    installed = true;
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kCss, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Both live as long as the process, as the style manager does.
    auto* dark = gtk_css_provider_new();
    // The reference to `dark` is kept on purpose: the display drops its own whenever followStyle
    // removes the sheet, and the handler needs the same provider again at the next switch to dark.
    gtk_css_provider_load_from_data(dark, kDarkCss, -1);
    auto* manager = adw_style_manager_get_default();
    // A scheme set before this call, say FORCE_LIGHT, is kept; only the default gives way.
    if (adw_style_manager_get_color_scheme(manager) == ADW_COLOR_SCHEME_DEFAULT)
        adw_style_manager_set_color_scheme(manager, systemScheme());
    connectCallbackLasting<&followStyle>(manager, "notify::dark", dark);
    // The signal tells only of later changes, so a session that is dark already would lack the
    // dark sheet until the next switch without this call.
    followStyle(manager, nullptr, dark);
}

} // namespace korvel
