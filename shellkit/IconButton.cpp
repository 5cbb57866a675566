/*
 * Makes icon-only buttons and later changes them in place, giving tooltip and accessible name the
 * same text.
 */
#include "shellkit/IconButton.h"

#include "shellkit/AccessibleNames.h"

namespace korvel {

GtkWidget* IconButton::make(const char* icon, const char* label) {
    auto* button = gtk_button_new_from_icon_name(icon);
    gtk_widget_set_tooltip_text(button, label);
    AccessibleNames::name(button, label);
    return button;
}

void IconButton::change(GtkWidget* button, const char* icon, const char* label) {
    gtk_button_set_icon_name(GTK_BUTTON(button), icon);
    gtk_widget_set_tooltip_text(button, label);
    // An accessible name set earlier outlasts a new icon and tooltip, so it must be replaced too.
    AccessibleNames::name(button, label);
}

} // namespace korvel
