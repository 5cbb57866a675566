#include "app/ShellKeys.h"

#include "app/ShortcutList.h"
#include "platform/GObjectPtr.h"
#include "shellkit/AccessibleNames.h"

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
    g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);

    // The keys the shortcuts window lists, from the same table.
    for (const auto& key : ShortcutList::windowKeys()) {
        auto accelerators = key.accelerators;
        accelerators.push_back(nullptr);
        gtk_application_set_accels_for_action(app, std::string(key.action).c_str(),
                                              accelerators.data());
    }
}

namespace {

constexpr const char* kSearch = "搜索快捷键";

// A key's picture, named with the first of its keys as GTK writes one
// ("Ctrl+Q"). The shortcuts window's parts are deprecated in later GTKs.
bool nameKey(GtkWidget* widget) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!GTK_IS_SHORTCUT_LABEL(widget))
        return false;
    const char* accel = gtk_shortcut_label_get_accelerator(GTK_SHORTCUT_LABEL(widget));
    G_GNUC_END_IGNORE_DEPRECATIONS
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    const std::string first =
        accel ? std::string(accel).substr(0, std::string(accel).find(' ')) : std::string();
    if (!first.empty() && gtk_accelerator_parse(first.c_str(), &key, &mods))
        AccessibleNames::name(widget, takeString(gtk_accelerator_get_label(key, mods)).c_str());
    else if (accel)
        AccessibleNames::name(widget, accel);
    return true;
}

// The shortcuts window's own parts, which GTK leaves for screen readers to
// hear by their types: the search button shows only an icon, a key only
// its picture.
void nameParts(GtkWidget* widget) {
    if (GTK_IS_TOGGLE_BUTTON(widget) && GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(widget)))) {
        AccessibleNames::name(widget, kSearch);
        gtk_widget_set_tooltip_text(widget, kSearch);
    } else if (GTK_IS_SEARCH_ENTRY(widget)) {
        AccessibleNames::name(widget, kSearch);
    } else if (GTK_IS_MENU_BUTTON(widget)) {
        AccessibleNames::name(widget, "快捷键分类");
    } else if (nameKey(widget)) {
        return; // a key's picture holds nothing else
    } else if (GTK_IS_SCROLLBAR(widget) || GTK_IS_IMAGE(widget) ||
               g_str_equal(G_OBJECT_TYPE_NAME(widget), "GtkBuiltinIcon")) {
        AccessibleNames::hide(widget);
    } else if (GTK_IS_STACK(widget)) {
        auto pages =
            GObjectPtr<GListModel>::adopt(G_LIST_MODEL(gtk_stack_get_pages(GTK_STACK(widget))));
        for (guint i = 0; i < g_list_model_get_n_items(pages.get()); ++i) {
            auto page = GObjectPtr<GtkStackPage>::adopt(
                GTK_STACK_PAGE(g_list_model_get_item(pages.get(), i)));
            const char* title = gtk_stack_page_get_title(page.get());
            gtk_accessible_update_property(GTK_ACCESSIBLE(page.get()),
                                           GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           title && *title ? title : "快捷键", -1);
        }
    }
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        nameParts(child);
}

} // namespace

void ShellKeys::attach(GtkApplicationWindow* window, bool inspect) {
    static const GActionEntry entries[] = {
        {"toggle-fullscreen", &ShellKeys::toggleFullscreen, nullptr, nullptr, nullptr, {}},
    };
    g_action_map_add_action_entries(G_ACTION_MAP(window), entries, G_N_ELEMENTS(entries), window);

    // The window destroys its shortcuts window with itself.
    auto builder = GObjectPtr<GtkBuilder>::adopt(
        gtk_builder_new_from_string(ShortcutList::builderXml(inspect).c_str(), -1));
    auto* shortcuts = GTK_SHORTCUTS_WINDOW(gtk_builder_get_object(builder.get(), "shortcuts"));
    gtk_application_window_set_help_overlay(window, shortcuts);
    nameParts(GTK_WIDGET(shortcuts));
    // The application's keys (Ctrl+Q) work while it is shown too.
    gtk_window_set_application(GTK_WINDOW(shortcuts),
                               gtk_window_get_application(GTK_WINDOW(window)));
}

} // namespace korvel
