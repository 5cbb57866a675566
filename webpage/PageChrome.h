#pragma once

#include "platform/SignalConnection.h"
#include "webpage/PageMenu.h"
#include "webpage/PageSecurity.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// The in-app page's bar and progress line: "关闭", back and forward, the
// title over the shortened address (with the connection's sign), refresh
// (stop while a page loads), the page menu, and the thin line under the
// bar. It draws and reports presses; what they do is the page's. Back and
// forward are the page's actions "page.go-back" and "page.go-forward", so
// they are insensitive when those are.
class PageChrome {
  public:
    PageChrome(const std::string& title, std::function<void()> onClose,
               std::function<void()> onRefresh, std::function<void()> onStop);
    ~PageChrome();
    PageChrome(const PageChrome&) = delete;
    PageChrome& operator=(const PageChrome&) = delete;

    GtkWidget* bar() const { return bar_; }
    // Lies over the top of the content; the page puts it in its overlay.
    GtkWidget* progressLine() const { return progress_; }
    GtkWidget* titleLabel() const { return titleLabel_; }
    GtkWidget* urlLabel() const { return urlLabel_; }
    GtkWidget* securityIcon() const { return security_; }
    GtkWidget* reloadButton() const { return reload_; }
    PageMenu& menu() { return menu_; }

    // The second line: hidden while `text` is empty.
    void showUrl(const std::string& text);
    // The sign before the second line; none for Level::None.
    void showSecurity(PageSecurity::Level level);
    // 0…1; a value that is not a number counts as done. The line fades out
    // when done.
    void setProgress(double fraction);
    // Refresh turns into stop while a page loads.
    void setLoading(bool loading);

    static constexpr const char* kCloseLabel = "关闭";
    static constexpr const char* kRefreshLabel = "刷新";
    static constexpr const char* kStopLabel = "停止";

  private:
    void onClose();
    void onReload();

    std::function<void()> onClose_;
    std::function<void()> onRefresh_;
    std::function<void()> onStop_;
    bool loading_ = false;
    GtkWidget* bar_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* urlLabel_ = nullptr;
    GtkWidget* security_ = nullptr;
    GtkWidget* reload_ = nullptr;
    GtkWidget* progress_ = nullptr;
    PageMenu menu_;
    PageSecurity::Level level_ = PageSecurity::Level::None;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
