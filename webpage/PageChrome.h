#pragma once

#include "platform/SignalConnection.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// The in-app page's bar and progress line: "关闭", the title over the
// shortened address, the refresh button, and the thin line under the bar.
// It draws and reports presses; what they do is the page's.
class PageChrome {
  public:
    PageChrome(const std::string& title, std::function<void()> onClose,
               std::function<void()> onRefresh);
    ~PageChrome();
    PageChrome(const PageChrome&) = delete;
    PageChrome& operator=(const PageChrome&) = delete;

    GtkWidget* bar() const { return bar_; }
    // Lies over the top of the content; the page puts it in its overlay.
    GtkWidget* progressLine() const { return progress_; }
    GtkWidget* titleLabel() const { return titleLabel_; }
    GtkWidget* urlLabel() const { return urlLabel_; }

    // The second line: hidden while `text` is empty.
    void showUrl(const std::string& text);
    // 0…1; a value that is not a number counts as done. The line fades out
    // when done.
    void setProgress(double fraction);

    static constexpr const char* kCloseLabel = "关闭";

  private:
    void onClose();
    void onRefresh();

    std::function<void()> onClose_;
    std::function<void()> onRefresh_;
    GtkWidget* bar_ = nullptr;
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* urlLabel_ = nullptr;
    GtkWidget* progress_ = nullptr;
    std::vector<SignalConnection> connections_;
};

} // namespace korvel
