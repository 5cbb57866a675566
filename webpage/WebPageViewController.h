#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "webpage/HashRestore.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

// The in-app browser page: a bar with "关闭", the title over the shortened
// address and a refresh button, a thin progress line, and a web view
// without any bridge that shares the main view's network session. It copies
// the native cookies in before its first load, puts the start fragment
// back after loads, retries failures that may pass and otherwise shows a
// failure panel, keeps web navigation inside itself and hands other schemes
// to the system.
class WebPageViewController : public std::enable_shared_from_this<WebPageViewController> {
  public:
    struct Options {
        std::function<void(const std::string&)> openExternally; // hands a URI to the system
        std::function<void()> dismiss;      // asks the presenter to take the page away
        unsigned requestTimeoutMs = 60'000; // until the server starts to answer
    };

    // `url` has passed PageAddress::check. Builds the page and starts the
    // first load.
    static std::shared_ptr<WebPageViewController> create(const std::string& url,
                                                         const std::string& title, Options options);
    ~WebPageViewController();
    WebPageViewController(const WebPageViewController&) = delete;
    WebPageViewController& operator=(const WebPageViewController&) = delete;

    GtkWidget* widget() const { return root_.get(); }
    WebKitWebView* webView() const { return web_.get(); }
    const std::string& startUrl() const { return startUrl_; }
    GtkWidget* titleLabel() const { return titleLabel_; }
    GtkWidget* urlLabel() const { return urlLabel_; }
    GtkWidget* progressLine() const { return progress_; }
    GtkWidget* failurePanel() const { return errBox_; }

    // The bar's buttons and their keys (Escape or Ctrl+W, F5 or Ctrl+R), and
    // the back gesture (left-edge drag, Alt+Left, the mouse's back button):
    // back one page, or close on the first.
    void close();
    void refresh();
    void goBackOrClose();

    static constexpr const char* kCloseLabel = "关闭";

  private:
    WebPageViewController(const std::string& url, const std::string& title, Options options);
    void build();
    GtkWidget* buildBar();
    void buildWeb();
    void buildProgress();
    void installKeys();

    void openWithCookies();
    void load(const std::string& url);
    void watchForAnswer();
    void showUrl(const char* uri);
    void armHash();
    void restoreHash();
    void handleFail(const GError* error);
    void showError(const std::string& message, bool retrying);
    GtkWidget* makeButton(const char* title, bool filled);
    void retryNow();
    void openInBrowser();
    void removePanel();

    void onProgress(GParamSpec*);
    void onLoadChanged(WebKitLoadEvent event);
    gboolean onLoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    gboolean onTlsErrors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags flags);
    gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    GtkWidget* onCreate(WebKitNavigationAction* action);
    void onClose();
    gboolean onScriptDialog(WebKitScriptDialog* dialog);
    void onEdgeDragBegin(double x, double y);
    void onEdgeDragUpdate(double dx, double dy);
    void onEdgeDragEnd(double dx, double dy);
    void onBackButton(int presses, double x, double y);
    void onCloseAction(GVariant*);
    void onRefreshAction(GVariant*);
    void onBackAction(GVariant*);
    gboolean onPlacePanel(GtkWidget* child, GdkRectangle* allocation);

    std::string startUrl_;
    std::string startHash_;
    std::string pageTitle_;
    Options options_;
    HashRestore hash_;
    int retryIdx_ = 0;
    bool failed_ = false;           // the current load ended in a failure
    unsigned loadSerial_ = 0;       // tells a stale time-out from the current load
    bool awaitingResponse_ = false; // the current load has not been committed yet

    GObjectPtr<GtkWidget> root_;
    GObjectPtr<WebKitWebView> web_;
    GtkWidget* content_ = nullptr; // overlay: web view, progress line, failure panel
    GtkWidget* titleLabel_ = nullptr;
    GtkWidget* urlLabel_ = nullptr;
    GtkWidget* progress_ = nullptr;
    GtkWidget* errBox_ = nullptr;
    GtkWidget* panelColumn_ = nullptr;
    GtkWidget* panelHeading_ = nullptr;
    GtkGesture* edgeDrag_ = nullptr;
    GtkGesture* backButton_ = nullptr;
    std::vector<SignalConnection> connections_;
    std::vector<SignalConnection> panelConnections_;
    bool edgeDragging_ = false;
};

} // namespace korvel
