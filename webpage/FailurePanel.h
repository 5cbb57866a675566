#pragma once

#include "platform/SignalConnection.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// The panel that covers a page whose load failed: "正在重新连接" while an
// automatic retry waits, else "这个网站暂时没连上" with the reason and the
// buttons "再试一次" and "用浏览器打开". It lives in the page's content
// overlay, above the web view and the progress line, under the bar.
class FailurePanel {
  public:
    FailurePanel(GtkOverlay* content, std::function<void()> onRetry,
                 std::function<void()> onBrowser);
    ~FailurePanel();
    FailurePanel(const FailurePanel&) = delete;
    FailurePanel& operator=(const FailurePanel&) = delete;

    // Replaces the panel shown, if any.
    // `address` (the short form of the page that failed) goes under the texts.
    void show(const std::string& message, bool retrying, const std::string& address = {});
    void remove();
    GtkWidget* widget() const { return box_; }

  private:
    GtkWidget* makeButton(const char* title, bool filled);
    void takeFocus(GtkWidget* first);
    void onRetry();
    void onBrowser();
    gboolean onPlace(GtkWidget* child, GdkRectangle* allocation);

    GtkOverlay* content_;
    std::function<void()> onRetry_;
    std::function<void()> onBrowser_;
    GtkWidget* box_ = nullptr;
    GtkWidget* column_ = nullptr;
    GtkWidget* heading_ = nullptr;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
