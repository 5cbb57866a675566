#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "webpage/PageAction.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The page's zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 (through the page's
// actions) and Ctrl+wheel over the page go through the usual steps, and
// each site keeps its level for the rest of the run (ZoomSteps).
class PageZoom {
  public:
    // `shown` hears every level the page is given.
    PageZoom(WebKitWebView* view, std::function<void(double)> shown);
    ~PageZoom();
    PageZoom(const PageZoom&) = delete;
    PageZoom& operator=(const PageZoom&) = delete;

    // The page's actions page.zoom-in, page.zoom-out and page.zoom-reset.
    void addActions(GActionMap* page);

    void zoomIn();
    void zoomOut();
    void reset();
    // A page of another site may have come: gives it its own level.
    void onCommitted();

  private:
    void set(double level);
    gboolean onScroll(double dx, double dy);

    GObjectPtr<WebKitWebView> view_;
    std::function<void(double)> shown_;
    GtkEventController* wheel_ = nullptr;
    std::vector<SignalConnection> connections_;
    std::vector<std::unique_ptr<PageAction>> actions_;
};

} // namespace korvel
