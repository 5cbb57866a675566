#pragma once

#include "app/WindowState.h"
#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <adwaita.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Net;
class WebViewController;

// The process: one application, one window whose content is the main page
// host. A second launch presents the same window; runs with their own page
// directory or a screenshot to take never join another instance.
class Application {
  public:
    Application();
    ~Application();
    int run(int argc, char** argv);

  private:
    int handleLocalOptions(GVariantDict* options);
    void startup();
    void activate();
    void shutdown();
    void takeScreenshot();
    gboolean onCloseRequest();
    void quitOnSignals();

    GObjectPtr<AdwApplication> app_;
    std::string webDir_;
    std::string bundleDir_;
    std::string screenshotPath_;
    bool inspect_ = false;
    std::shared_ptr<Net> net_;
    std::shared_ptr<WebViewController> host_;
    // Closing the window destroys it; the weak reference lets it go.
    GWeakPtr<GtkWindow> window_;
    // Unset in a screenshot run, which neither reads nor keeps it.
    std::optional<WindowState> windowState_;
    std::vector<SignalConnection> connections_;
    std::vector<guint> signalSources_;
    int exitStatus_ = 0;
};

} // namespace korvel
