/*
 * Finds widgets by walking GTK's toplevel list and widget trees, and drives them in two ways.
 * Clicking emits the button's signal inside the process, while typing sends key events through the
 * X server with xdotool, so it needs an X11 surface and a main loop that turns afterwards.
 */
#include "Widgets.h"

#include "TestSupport.h"
#include "platform/GObjectPtr.h"

#include <gdk/x11/gdkx.h>

namespace korvel::test {

GtkWindow* findWindow(GType type) {
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        // get_item hands over a reference, which is dropped each round. The pointer this function
        // returns is therefore borrowed and lasts only as long as the window.
        auto window = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window.get(), type) &&
            gtk_widget_get_visible(GTK_WIDGET(window.get())))
            found = GTK_WINDOW(window.get());
    }
    return found;
}

AdwMessageDialog* findPanel() {
    // The cast macro lets null through, so no match gives null.
    return ADW_MESSAGE_DIALOG(findWindow(ADW_TYPE_MESSAGE_DIALOG));
}

GtkWidget* buttonLabelled(GtkWidget* widget, const char* label) {
    // A button without a text label gives a null string, which g_strcmp0 accepts.
    if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), label) == 0)
        return widget;
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (auto* hit = buttonLabelled(child, label))
            return hit;
    return nullptr;
}

std::vector<std::string> textsIn(GtkWidget* widget) {
    std::vector<std::string> out;
    // A hidden widget takes its whole subtree out of the result.
    if (!widget || !gtk_widget_get_visible(widget))
        return out;
    if (GTK_IS_LABEL(widget))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        for (auto& text : textsIn(child))
            out.push_back(std::move(text));
    return out;
}

bool click(AdwMessageDialog* panel, const char* label) {
    auto* button = buttonLabelled(GTK_WIDGET(panel), label);
    if (button)
        g_signal_emit_by_name(button, "clicked");
    return button != nullptr;
}

// Runs xdotool with `args` and waits for it (it ends by itself).
bool xdotool(std::vector<std::string> args) {
    // Inserted before the pointers are taken, because argv points into these strings.
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = -1;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, nullptr, nullptr, &status, nullptr);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

std::string xidOf(GtkWindow* window) {
    return std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window))));
}

bool typeKeys(GtkWindow* window, const std::string& keys) {
    auto* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return false;
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    if (!xdotool({"windowfocus", xid}))
        return false;
    // xdotool blocked this thread, so the window can handle its focus change only now; keys sent
    // at once might come too early.
    runFor(std::chrono::milliseconds(150));
    const bool typed = xdotool({"key", keys});
    runFor(std::chrono::milliseconds(100));
    return typed;
}

} // namespace korvel::test
