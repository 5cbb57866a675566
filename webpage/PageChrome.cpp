/*
 * Builds the page's bar and progress line once, in the constructor, then changes those same
 * widgets in place as the page reports its address, security level and loading state. Presses
 * travel the other way: close and reload go out through the callbacks given at construction, while
 * back and forward go through GTK actions. One loading flag decides both how the reload button
 * looks and which callback its press runs. The widget pointers are plain ones that own nothing, so
 * the containers the widgets are put into keep them alive.
 */
#include "webpage/PageChrome.h"

#include "platform/Signal.h"
#include "shellkit/AccessibleNames.h"
#include "shellkit/IconButton.h"

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

// The progress line, as screen readers name it; its value is the load's.
constexpr const char* kProgressName = "加载进度";

// Also the width of the refresh and menu buttons, which makes them square.
constexpr int kBarHeight = 44;
// Back and forward are narrower than the bar's other buttons, so the
// title keeps room at a phone's width.
constexpr int kStepWidth = 36;

// The size request is a minimum, not a fixed size. Aligning to the end keeps the button at the
// bottom edge when the bar is taller than the button.
GtkWidget* iconButton(const char* icon, const char* label, int width) {
    auto* button = IconButton::make(icon, label);
    gtk_widget_set_size_request(button, width, kBarHeight);
    gtk_widget_set_valign(button, GTK_ALIGN_END);
    return button;
}

} // namespace

// The three callbacks are run without a test, so each must hold something callable: an empty
// std::function would throw on the press.
PageChrome::PageChrome(const std::string& title, std::function<void()> onClose,
                       std::function<void()> onRefresh, std::function<void()> onStop)
    : onClose_(std::move(onClose)), onRefresh_(std::move(onRefresh)), onStop_(std::move(onStop)) {
    // The title is centred on the whole bar whatever the two sides hold.
    bar_ = gtk_center_box_new();
    gtk_widget_add_css_class(bar_, "korvel-page-bar");

    auto* start = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_start(start, 8);
    auto* closeButton = gtk_button_new_with_label(kCloseLabel);
    gtk_widget_add_css_class(closeButton, "korvel-page-close");
    gtk_widget_set_size_request(closeButton, 56, kBarHeight);
    gtk_widget_set_valign(closeButton, GTK_ALIGN_END);
    connections_.push_back(connectSignal<&PageChrome::onClose>(closeButton, "clicked", this));
    auto* back = iconButton("go-previous-symbolic", "后退", kStepWidth);
    // No click handler is needed: GTK looks for the "page" action group on the button and then up
    // through its ancestors, so the bar must sit below the widget that carries the group.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(back), "page.go-back");
    auto* forward = iconButton("go-next-symbolic", "前进", kStepWidth);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(forward), "page.go-forward");
    for (auto* button : {closeButton, back, forward})
        gtk_box_append(GTK_BOX(start), button);

    titleLabel_ = gtk_label_new(title.c_str());
    gtk_widget_add_css_class(titleLabel_, "korvel-page-title");
    urlLabel_ = gtk_label_new("");
    gtk_widget_add_css_class(urlLabel_, "korvel-page-url");
    gtk_widget_set_visible(urlLabel_, FALSE);
    for (auto* label : {titleLabel_, urlLabel_}) {
        gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        // An ellipsized label may shrink below its text's width, so a long title is cut instead of
        // pushing the buttons aside.
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_xalign(GTK_LABEL(label), 0.5);
    }
    security_ = gtk_image_new();
    gtk_widget_add_css_class(security_, "korvel-page-security");
    gtk_image_set_pixel_size(GTK_IMAGE(security_), 12);
    gtk_widget_set_visible(security_, FALSE);
    // The sign is read with the address: it follows it in the reading order.
    auto* address = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 3);
    gtk_widget_set_halign(address, GTK_ALIGN_CENTER);
    // Starts hidden like its two children; showUrl reveals it together with the label.
    gtk_widget_set_visible(address, FALSE);
    gtk_box_append(GTK_BOX(address), security_);
    gtk_box_append(GTK_BOX(address), urlLabel_);
    auto* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(titles, 6);
    gtk_widget_set_margin_end(titles, 6);
    gtk_box_append(GTK_BOX(titles), titleLabel_);
    gtk_box_append(GTK_BOX(titles), address);

    auto* end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_end(end, 8);
    reload_ = iconButton("view-refresh-symbolic", kRefreshLabel, kBarHeight);
    gtk_widget_add_css_class(reload_, "korvel-page-refresh");
    connections_.push_back(connectSignal<&PageChrome::onReload>(reload_, "clicked", this));
    auto* menuButton = menu_.button();
    gtk_widget_set_size_request(menuButton, kBarHeight, kBarHeight);
    gtk_widget_set_valign(menuButton, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(end), reload_);
    gtk_box_append(GTK_BOX(end), menuButton);

    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar_), start);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar_), titles);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar_), end);

    progress_ = gtk_progress_bar_new();
    AccessibleNames::name(progress_, kProgressName);
    gtk_widget_add_css_class(progress_, "korvel-page-progress");
    // Starts in the finished state, so no line shows until setProgress gets a value below 1.
    gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    gtk_widget_set_valign(progress_, GTK_ALIGN_START);
    // The line lies over the content, so pointer events must pass through it to what is beneath.
    gtk_widget_set_can_target(progress_, FALSE);
}

PageChrome::~PageChrome() {
    // The handlers hold a bare pointer to this object, and the buttons may outlive it, so the
    // connections go first.
    connections_.clear();
}

void PageChrome::showUrl(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(urlLabel_), text.c_str());
    gtk_widget_set_visible(urlLabel_, !text.empty());
    // The parent is the address row built in the constructor, so the label must stay its direct
    // child. Hiding the row hides the security sign too, whatever showSecurity last set.
    gtk_widget_set_visible(gtk_widget_get_parent(urlLabel_), !text.empty());
}

void PageChrome::showSecurity(PageSecurity::Level level) {
    level_ = level;
    const bool shown = level != PageSecurity::Level::None;
    gtk_widget_set_visible(security_, shown);
    // The old icon, tooltip and name stay on the hidden image; the next level that is shown
    // replaces them all.
    if (!shown)
        return;
    gtk_image_set_from_icon_name(GTK_IMAGE(security_), PageSecurity::icon(level));
    gtk_widget_set_tooltip_text(security_, PageSecurity::label(level));
    AccessibleNames::name(security_, PageSecurity::label(level));
    if (level == PageSecurity::Level::Secure)
        gtk_widget_remove_css_class(security_, "korvel-page-insecure");
    else
        gtk_widget_add_css_class(security_, "korvel-page-insecure");
}

void PageChrome::setProgress(double p) {
    // NaN is tested first because clamp would hand it back unchanged. Otherwise 1.7 becomes 1.0
    // and -0.2 becomes 0.0.
    p = std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), p);
    // The stylesheet fades the line out at completion.
    if (p >= 1.0)
        gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    else
        gtk_widget_remove_css_class(progress_, "korvel-page-progress-done");
}

void PageChrome::setLoading(bool loading) {
    // The flag starts false, matching the refresh icon and label the button is built with.
    if (loading == loading_)
        return;
    loading_ = loading;
    const char* label = loading ? kStopLabel : kRefreshLabel;
    // The button itself stays, and with it its click handler; onReload reads the flag at the
    // moment of the press.
    IconButton::change(reload_, loading ? "process-stop-symbolic" : "view-refresh-symbolic", label);
}

void PageChrome::onClose() {
    onClose_();
}

void PageChrome::onReload() {
    if (loading_)
        onStop_();
    else
        onRefresh_();
}

} // namespace korvel
