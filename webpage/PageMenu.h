#pragma once

#include <gtk/gtk.h>

namespace korvel {

// The page's menu button at the end of the bar: 在浏览器中打开, 复制链接,
// 查找…, 打印… and the zoom row (− 100% +). Its items are the page's
// actions ("page.…"), so what they do is the page's.
class PageMenu {
  public:
    PageMenu();
    PageMenu(const PageMenu&) = delete;
    PageMenu& operator=(const PageMenu&) = delete;

    GtkWidget* button() const { return button_; }
    GtkWidget* popover() const { return popover_; }
    // The zoom row's middle button shows the level, and puts it back.
    void showZoom(double level);
    GtkWidget* zoomLevel() const { return zoomLevel_; }

    static constexpr const char* kLabel = "页面菜单";

  private:
    GtkWidget* button_ = nullptr;
    GtkWidget* popover_ = nullptr;
    GtkWidget* zoomLevel_ = nullptr;
};

} // namespace korvel
