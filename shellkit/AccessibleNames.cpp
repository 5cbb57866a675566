#include "shellkit/AccessibleNames.h"

#include <cstring>

namespace korvel {
namespace {

bool typeIs(GtkWidget* widget, const char* name) {
    return std::strcmp(G_OBJECT_TYPE_NAME(widget), name) == 0;
}

// A button whose name was given to it, by libadwaita or by the shell.
bool namedButton(GtkWidget* widget) {
    if (!GTK_IS_BUTTON(widget))
        return false;
    auto* parent = gtk_widget_get_parent(widget);
    // A message dialog's answers, and the toggle inside a menu button.
    return (parent && GTK_IS_MENU_BUTTON(parent)) ||
           gtk_widget_get_ancestor(widget, g_type_from_name("AdwSqueezer")) != nullptr;
}

// The text the widget shows, its first label's.
const char* shownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget))
        return gtk_label_get_text(GTK_LABEL(widget));
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (const char* text = shownText(child))
            return text;
    return nullptr;
}

void walk(GtkWidget* widget, const char* list, const char* answers) {
    if (namedButton(widget)) {
        // GTK says a name and then the label it is labelled by.
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        auto* parent = gtk_widget_get_parent(widget);
        const char* text = shownText(widget);
        if (!(parent && GTK_IS_MENU_BUTTON(parent)) && text && *text)
            AccessibleNames::name(widget, text);
    } else if (GTK_IS_IMAGE(widget) && gtk_widget_get_parent(widget) &&
               gtk_widget_get_ancestor(widget, g_type_from_name("AdwEntryRow"))) {
        // The sign that the row's text can be changed.
        AccessibleNames::name(widget, "可编辑");
    } else if (GTK_IS_SCROLLBAR(widget) || typeIs(widget, "GtkBuiltinIcon") ||
               typeIs(widget, "AdwGizmo")) {
        AccessibleNames::hide(widget);
    } else if (GTK_IS_LIST_BOX(widget) && list) {
        AccessibleNames::name(widget, list);
    } else if (typeIs(widget, "AdwSqueezer") && answers) {
        AccessibleNames::name(widget, answers);
    }
    for (auto* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        walk(child, list, answers);
}

} // namespace

void AccessibleNames::tidy(GtkWidget* root, const char* list, const char* answers) {
    walk(root, list, answers);
}

void AccessibleNames::name(GtkWidget* widget, const char* name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

void AccessibleNames::describe(GtkWidget* widget, const char* text) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   text, -1);
}

void AccessibleNames::hide(GtkWidget* widget) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

} // namespace korvel
