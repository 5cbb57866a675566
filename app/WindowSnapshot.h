#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

namespace korvel {

// Renders what a window shows into a PNG file.
class WindowSnapshot {
  public:
    // `done` gets "" on success, else what went wrong. When `page` is given
    // and shown, its content is taken from the engine and laid over the
    // window's own rendering: the engine composites web content outside
    // GTK's snapshot, so a plain widget rendering can miss it.
    static void save(GtkWidget* window, WebKitWebView* page, const std::string& path,
                     std::function<void(const std::string& error)> done);

  private:
    static std::string write(GtkWidget* window, GtkWidget* page, GdkTexture* content,
                             const std::string& path);
};

} // namespace korvel
