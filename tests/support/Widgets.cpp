#include "Widgets.h"

#include "platform/GObjectPtr.h"

namespace korvel::test {

GtkWindow* findWindow(GType type) {
    GtkWindow* found = nullptr;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !found; ++i) {
        auto window = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
        if (G_TYPE_CHECK_INSTANCE_TYPE(window.get(), type) &&
            gtk_widget_get_visible(GTK_WIDGET(window.get())))
            found = GTK_WINDOW(window.get());
    }
    return found;
}

AdwMessageDialog* findPanel() {
    return ADW_MESSAGE_DIALOG(findWindow(ADW_TYPE_MESSAGE_DIALOG));
}

GtkWidget* buttonLabelled(GtkWidget* widget, const char* label) {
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

} // namespace korvel::test
