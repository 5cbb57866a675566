/*
 * Lays a panel over a page that failed to load, either as a notice while a retry is under way or
 * as a final message with two buttons. Each show() removes the old panel and builds the widgets
 * anew, so there is no state to update in place. The overlay owns the widgets, and the members
 * only point to them while the panel is up. For the final form the page under it stops taking
 * focus until remove() gives that back.
 */
#include "webpage/FailurePanel.h"

#include "platform/Signal.h"
#include "shellkit/AccessibleNames.h"
#include "webpage/LoadFailure.h"

#include <algorithm>

namespace korvel {
namespace {

// The heading sits this far above the panel's middle, the texts this far
// from the sides.
constexpr int kHeadingRaise = 54;
constexpr int kInset = 28;
constexpr int kButtonWidth = 208;
constexpr int kButtonHeight = 44;

} // namespace

FailurePanel::FailurePanel(GtkOverlay* content, std::function<void()> onRetry,
                           std::function<void()> onBrowser)
    : content_(content), onRetry_(std::move(onRetry)), onBrowser_(std::move(onBrowser)) {}

FailurePanel::~FailurePanel() {
    // The handlers carry a pointer to this object, so they must not outlive it.
    connections_.clear();
}

void FailurePanel::remove() {
    // A null box_ means that no panel is up, which lets show() call this without asking.
    if (!box_)
        return;
    connections_.clear();
    // Undoes what takeFocus() did to the page; otherwise the keyboard could not reach it after the
    // panel is gone.
    if (auto* page = gtk_overlay_get_child(content_))
        gtk_widget_set_can_focus(page, TRUE);
    gtk_overlay_remove_overlay(content_, box_);
    // The overlay held the widgets, so these pointers are no longer good once it lets go of the
    // box.
    box_ = column_ = heading_ = nullptr;
}

void FailurePanel::show(const std::string& message, bool retrying, const std::string& address) {
    remove();
    // A plain group to screen readers: GTK would name an overlay by its type.
    box_ = GTK_WIDGET(
        g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
    gtk_widget_add_css_class(box_, "korvel-page-panel");
    // An empty box fills the main place, so that the column can be an overlay child: GTK asks
    // "get-child-position" only for those.
    gtk_overlay_set_child(GTK_OVERLAY(box_), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));

    column_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    heading_ = gtk_label_new(
        std::string(retrying ? LoadFailure::kRetryingHeading : LoadFailure::kFinalHeading).c_str());
    gtk_widget_add_css_class(heading_, "korvel-page-panel-heading");
    gtk_label_set_single_line_mode(GTK_LABEL(heading_), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(heading_), PANGO_ELLIPSIZE_END);
    gtk_box_append(GTK_BOX(column_), heading_);

    // While retrying, `message` is not shown; a fixed text stands in for it.
    auto* text = gtk_label_new(retrying ? std::string(LoadFailure::kRetryingMessage).c_str()
                                        : message.c_str());
    gtk_widget_add_css_class(text, "korvel-page-panel-message");
    gtk_label_set_wrap(GTK_LABEL(text), TRUE);
    // Breaks inside a word where needed, so a long unbroken run cannot widen the column.
    gtk_label_set_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    gtk_widget_set_margin_top(text, 10);
    gtk_box_append(GTK_BOX(column_), text);
    if (!address.empty()) {
        auto* where = gtk_label_new(address.c_str());
        gtk_widget_add_css_class(where, "korvel-page-url");
        gtk_label_set_single_line_mode(GTK_LABEL(where), TRUE);
        // Cutting the middle keeps both the host and the end of the address in sight.
        gtk_label_set_ellipsize(GTK_LABEL(where), PANGO_ELLIPSIZE_MIDDLE);
        gtk_widget_set_margin_top(where, 8);
        gtk_box_append(GTK_BOX(column_), where);
    }

    GtkWidget* again = nullptr;
    // The retrying form has no buttons and leaves the focus alone, so `again` stays null and
    // takeFocus() is not called.
    if (!retrying) {
        again = makeButton(std::string(LoadFailure::kRetryButton).c_str(), true);
        gtk_widget_set_margin_top(again, 28);
        connections_.push_back(connectSignal<&FailurePanel::onRetry>(again, "clicked", this));
        // The panel's reason, read with the answer that has the focus.
        const auto why = std::string(LoadFailure::kFinalHeading) + "。" + message +
                         (address.empty() ? "" : " " + address);
        AccessibleNames::describe(again, why.c_str());
        auto* browser = makeButton(std::string(LoadFailure::kBrowserButton).c_str(), false);
        gtk_widget_set_margin_top(browser, 12);
        connections_.push_back(connectSignal<&FailurePanel::onBrowser>(browser, "clicked", this));
        gtk_box_append(GTK_BOX(column_), again);
        gtk_box_append(GTK_BOX(column_), browser);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(box_), column_);
    // Connected before the box joins the page's overlay, so that the first layout already goes
    // through onPlace().
    connections_.push_back(connectSignal<&FailurePanel::onPlace>(box_, "get-child-position", this));
    gtk_overlay_add_overlay(content_, box_);
    if (!retrying)
        takeFocus(again);
}

void FailurePanel::takeFocus(GtkWidget* first) {
    // The page under the panel shows nothing to reach; the panel's first
    // answer takes the focus unless the user is in the bar.
    auto* page = gtk_overlay_get_child(content_);
    auto* root = gtk_widget_get_root(GTK_WIDGET(content_));
    auto* focus = root ? gtk_root_get_focus(root) : nullptr;
    // Read before the page stops taking focus, since that change can move the focus itself. No
    // focus at all counts as being in the page.
    const bool inPage = !focus || (page && (focus == page || gtk_widget_is_ancestor(focus, page)));
    if (page)
        gtk_widget_set_can_focus(page, FALSE);
    if (inPage)
        gtk_widget_grab_focus(first);
}

GtkWidget* FailurePanel::makeButton(const char* title, bool filled) {
    // The button is returned unowned, and appending it to the column takes it over.
    auto* button = gtk_button_new_with_label(title);
    gtk_widget_add_css_class(button, "korvel-page-panel-button");
    gtk_widget_add_css_class(button, filled ? "korvel-filled" : "korvel-outlined");
    gtk_widget_set_size_request(button, kButtonWidth, kButtonHeight);
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    return button;
}

void FailurePanel::onRetry() {
    onRetry_();
}

void FailurePanel::onBrowser() {
    onBrowser_();
}

gboolean FailurePanel::onPlace(GtkWidget* child, GdkRectangle* allocation) {
    // FALSE leaves any other child to GTK's default placement.
    if (child != column_)
        return FALSE;
    // The column is centred, at most as wide as the panel less its insets,
    // with the heading's middle a fixed distance above the panel's.
    const int width = gtk_widget_get_width(box_);
    const int height = gtk_widget_get_height(box_);
    int minWidth = 0, natWidth = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minWidth, &natWidth, nullptr,
                       nullptr);
    // The minimum wins over the insets, because a widget cannot be given less. In a panel 400
    // wide, a column with minimum 200 and natural width 500 gets 344, which puts x at 28.
    const int w = std::max(minWidth, std::min(natWidth, width - 2 * kInset));
    int minHeight = 0, natHeight = 0, headMin = 0, headNat = 0;
    // Heights are measured for the chosen width, as the message wraps and grows taller when
    // narrow.
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, w, &minHeight, &natHeight, nullptr,
                       nullptr);
    gtk_widget_measure(heading_, GTK_ORIENTATION_VERTICAL, w, &headMin, &headNat, nullptr, nullptr);
    allocation->x = (width - w) / 2;
    // Half the heading's height is taken off so that its middle, not its top, sits at the raise.
    // With a panel 600 high and a heading of 30, y is 300 - 54 - 15 = 231 and the heading's middle
    // is at 246.
    allocation->y = height / 2 - kHeadingRaise - headNat / 2;
    allocation->width = w;
    allocation->height = natHeight;
    return TRUE;
}

} // namespace korvel
