/*
 * Binds the shell's keys to named actions and supplies the handlers behind them. install() sets
 * the accelerators for the whole application, including those of "win." actions that exist only
 * once attach() has run on a window. GTK looks such an action up in the active window when the key
 * is pressed, so the two calls meet only through the action names, which must match exactly.
 */
#include "app/ShellKeys.h"

#include "app/ShortcutList.h"
#include "platform/GObjectPtr.h"

namespace korvel {

void ShellKeys::quit(GSimpleAction*, GVariant*, gpointer app) {
    g_application_quit(G_APPLICATION(app));
}

void ShellKeys::toggleFullscreen(GSimpleAction*, GVariant*, gpointer window) {
    auto* toplevel = GTK_WINDOW(window);
    if (gtk_window_is_fullscreen(toplevel))
        gtk_window_unfullscreen(toplevel);
    else
        gtk_window_fullscreen(toplevel);
}

void ShellKeys::install(GtkApplication* app) {
    // The actions live in the object they are given: no handler outlives it.
    static const GActionEntry entries[] = {
        {"quit", &ShellKeys::quit, nullptr, nullptr, nullptr, {}},
    };
    // The last argument reaches the handler as its user data, which quit() casts back to an
    // application.
    g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);

    const struct {
        const char* action;
        // GTK reads the list up to a null, so three slots leave room for two keys at most.
        const char* accels[3];
    } keys[] = {
        {"app.quit", {"<Control>q", nullptr, nullptr}},
        {"win.show-help-overlay", {"F1", "<Control>question", nullptr}},
        {"win.toggle-fullscreen", {"F11", nullptr, nullptr}},
    };
    for (const auto& key : keys)
        gtk_application_set_accels_for_action(app, key.action, key.accels);
}

void ShellKeys::attach(GtkApplicationWindow* window, bool inspect) {
    static const GActionEntry entries[] = {
        {"toggle-fullscreen", &ShellKeys::toggleFullscreen, nullptr, nullptr, nullptr, {}},
    };
    // Here the user data is the window, as toggleFullscreen() expects. The name is given without
    // "win.", the prefix GTK adds for a window's actions.
    g_action_map_add_action_entries(G_ACTION_MAP(window), entries, G_N_ELEMENTS(entries), window);

    // The window destroys its shortcuts window with itself.
    auto builder = GObjectPtr<GtkBuilder>::adopt(
        gtk_builder_new_from_string(ShortcutList::builderXml(inspect).c_str(), -1));
    // The id must be the one ShortcutList::builderXml() writes. The pointer is borrowed from the
    // builder.
    auto* shortcuts = GTK_SHORTCUTS_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
    // This call also creates the win.show-help-overlay action, to which install() bound F1.
    gtk_application_window_set_help_overlay(window, shortcuts);
    // The application's keys (Ctrl+Q) work while it is shown too.
    gtk_window_set_application(GTK_WINDOW(shortcuts),
                               gtk_window_get_application(GTK_WINDOW(window)));
}

} // namespace korvel
