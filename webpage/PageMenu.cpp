/*
 * Builds the menu button, the popover under it and the zoom row inside that popover. A GMenu model
 * in three sections gives the popover its items, and the zoom row is then put into a slot the
 * model leaves for it. Items and zoom buttons carry only action names, which GTK looks up through
 * the widget's ancestors, so the "page" group must sit on one of them. After that only the zoom
 * level changes, through showZoom.
 */
#include "webpage/PageMenu.h"

#include "platform/GObjectPtr.h"
#include "shellkit/AccessibleNames.h"
#include "shellkit/IconButton.h"
#include "webpage/ZoomSteps.h"

namespace korvel {
namespace {

// With a null accel the attribute is left off and the item shows no key.
void addItem(GMenu* section, const char* label, const char* action, const char* accel) {
    auto item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label, action));
    if (accel)
        g_menu_item_set_attribute(item.get(), "accel", "s", accel);
    // The menu copies the item's attributes, so the item may be released on return.
    g_menu_append_item(section, item.get());
}

GtkWidget* iconButton(const char* icon, const char* label, const char* action) {
    auto* button = IconButton::make(icon, label);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
    gtk_widget_add_css_class(button, "flat");
    gtk_widget_add_css_class(button, "circular");
    return button;
}

} // namespace

namespace {
// A menu item's padding before its words, in libadwaita's menus.
constexpr int kItemPadding = 12;
} // namespace

PageMenu::PageMenu() {
    auto model = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto leave = GObjectPtr<GMenu>::adopt(g_menu_new());
    addItem(leave.get(), "在浏览器中打开", "page.open-browser", nullptr);
    addItem(leave.get(), "复制链接", "page.copy-link", nullptr);
    g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(leave.get()));
    auto tools = GObjectPtr<GMenu>::adopt(g_menu_new());
    addItem(tools.get(), "查找…", "page.find", "<Control>f");
    addItem(tools.get(), "打印…", "page.print", "<Control>p");
    g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(tools.get()));
    // The zoom row is a widget of its own, as GNOME's browsers have it.
    auto zoom = GObjectPtr<GMenu>::adopt(g_menu_new());
    auto row = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(nullptr, nullptr));
    // Marks an empty slot by id; the same "zoom" must be given to gtk_popover_menu_add_child
    // below, or the row never appears.
    g_menu_item_set_attribute(row.get(), "custom", "s", "zoom");
    g_menu_append_item(zoom.get(), row.get());
    g_menu_append_section(model.get(), nullptr, G_MENU_MODEL(zoom.get()));

    popover_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
    // Opens towards the bar's middle: at the window's edge it still fits.
    gtk_widget_set_halign(popover_, GTK_ALIGN_END);
    auto* zoomRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_add_css_class(zoomRow, "korvel-page-zoom");
    auto* caption = gtk_label_new("缩放");
    gtk_widget_set_hexpand(caption, TRUE);
    gtk_label_set_xalign(GTK_LABEL(caption), 0);
    // In line with the items' words, which sit inside their own padding.
    gtk_widget_set_margin_start(caption, kItemPadding);
    zoomLevel_ = gtk_button_new_with_label("100%");
    gtk_widget_add_css_class(zoomLevel_, "flat");
    gtk_widget_set_tooltip_text(zoomLevel_, "恢复默认大小");
    gtk_actionable_set_action_name(GTK_ACTIONABLE(zoomLevel_), "page.zoom-reset");
    gtk_box_append(GTK_BOX(zoomRow), caption);
    gtk_box_append(GTK_BOX(zoomRow), iconButton("zoom-out-symbolic", "缩小", "page.zoom-out"));
    gtk_box_append(GTK_BOX(zoomRow), zoomLevel_);
    gtk_box_append(GTK_BOX(zoomRow), iconButton("zoom-in-symbolic", "放大", "page.zoom-in"));
    gtk_popover_menu_add_child(GTK_POPOVER_MENU(popover_), zoomRow, "zoom");
    // Needs zoomLevel_ to exist already; also gives the button its first accessible name.
    showZoom(ZoomSteps::kDefault);

    button_ = gtk_menu_button_new();
    gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button_), "open-menu-symbolic");
    // The menu button now owns the popover, and with it the zoom row, so popover_ and zoomLevel_
    // are plain pointers that last no longer than the button.
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(button_), popover_);
    gtk_widget_set_tooltip_text(button_, "更多");
    AccessibleNames::name(button_, kLabel);
    gtk_widget_add_css_class(button_, "korvel-page-menu");
}

// Sets label and accessible name together: the explicit name hides the label from screen readers,
// which would otherwise go on reading the old level.
void PageMenu::showZoom(double level) {
    const auto text = ZoomSteps::percent(level);
    gtk_button_set_label(GTK_BUTTON(zoomLevel_), text.c_str());
    AccessibleNames::name(zoomLevel_, ("缩放 " + text + "，恢复默认大小").c_str());
}

} // namespace korvel
