#include "webpage/PageChrome.h"

#include "platform/Signal.h"

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

constexpr int kBarHeight = 44;

} // namespace

PageChrome::PageChrome(const std::string& title, std::function<void()> onClose,
                       std::function<void()> onRefresh)
    : onClose_(std::move(onClose)), onRefresh_(std::move(onRefresh)) {
    bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(bar_, "korvel-page-bar");

    auto* closeButton = gtk_button_new_with_label(kCloseLabel);
    gtk_widget_add_css_class(closeButton, "korvel-page-close");
    gtk_widget_set_size_request(closeButton, 56, kBarHeight);
    gtk_widget_set_margin_start(closeButton, 8);
    gtk_widget_set_valign(closeButton, GTK_ALIGN_END);
    connections_.push_back(connectSignal<&PageChrome::onClose>(closeButton, "clicked", this));

    titleLabel_ = gtk_label_new(title.c_str());
    gtk_widget_add_css_class(titleLabel_, "korvel-page-title");
    urlLabel_ = gtk_label_new("");
    gtk_widget_add_css_class(urlLabel_, "korvel-page-url");
    gtk_widget_set_visible(urlLabel_, FALSE);
    for (auto* label : {titleLabel_, urlLabel_}) {
        gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
        gtk_label_set_xalign(GTK_LABEL(label), 0.5);
    }
    auto* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(titles, TRUE);
    gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(titles, 6);
    gtk_widget_set_margin_end(titles, 6);
    gtk_box_append(GTK_BOX(titles), titleLabel_);
    gtk_box_append(GTK_BOX(titles), urlLabel_);

    auto* refreshButton = gtk_button_new_from_icon_name("view-refresh-symbolic");
    gtk_widget_add_css_class(refreshButton, "korvel-page-refresh");
    gtk_widget_set_tooltip_text(refreshButton, "刷新");
    gtk_widget_set_size_request(refreshButton, kBarHeight, kBarHeight);
    gtk_widget_set_margin_end(refreshButton, 8);
    gtk_widget_set_valign(refreshButton, GTK_ALIGN_END);
    connections_.push_back(connectSignal<&PageChrome::onRefresh>(refreshButton, "clicked", this));

    gtk_box_append(GTK_BOX(bar_), closeButton);
    gtk_box_append(GTK_BOX(bar_), titles);
    gtk_box_append(GTK_BOX(bar_), refreshButton);

    progress_ = gtk_progress_bar_new();
    gtk_widget_add_css_class(progress_, "korvel-page-progress");
    gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    gtk_widget_set_valign(progress_, GTK_ALIGN_START);
    gtk_widget_set_can_target(progress_, FALSE);
}

PageChrome::~PageChrome() {
    connections_.clear();
}

void PageChrome::showUrl(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(urlLabel_), text.c_str());
    gtk_widget_set_visible(urlLabel_, !text.empty());
}

void PageChrome::setProgress(double p) {
    p = std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), p);
    // The stylesheet fades the line out at completion.
    if (p >= 1.0)
        gtk_widget_add_css_class(progress_, "korvel-page-progress-done");
    else
        gtk_widget_remove_css_class(progress_, "korvel-page-progress-done");
}

void PageChrome::onClose() {
    onClose_();
}

void PageChrome::onRefresh() {
    onRefresh_();
}

} // namespace korvel
