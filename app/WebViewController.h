#pragma once

#include "app/NavigationRule.h"
#include "bridge/PageHost.h"
#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <adwaita.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class Bridge;
class EmbedShell;
class HandOff;
class FocusWrap;
class Net;
class OwnDocuments;
class PageSheets;
class WebPageViewController;

// The main page host: a full-screen web view that loads the bundled page,
// carries the bridge, answers the page's panels and keeps every navigation
// that leaves the bundle out of the view. Only the page's own documents
// hand addresses to the system or show dialogs; frames of another origin
// inside it do neither.
class WebViewController : public PageHost, public std::enable_shared_from_this<WebViewController> {
  public:
    struct Options {
        std::vector<std::string> pageCandidates; // directories that may hold index.html
        std::string bundleDir;                   // measured in the storage report
        std::function<void(const std::string&)> openExternally; // hands a URI to the system
        // The web inspector: shown with the page, again on F12 or Ctrl+Shift+I,
        // and available in the in-app page.
        bool inspect = false;
    };

    // Builds the web view and the bridge, then loads the page.
    static std::shared_ptr<WebViewController> create(std::shared_ptr<Net> net, Options options);
    ~WebViewController();

    GtkWidget* widget() const { return root_.get(); }
    WebKitWebView* webView() const { return webView_.get(); }
    Bridge& bridge() const { return *bridge_; }
    GtkWidget* failLabel() const { return failLabel_.get(); }
    // The page's alert or confirmation shown over it, if any.
    GtkWidget* sheet() const;

    // The in-app page over the main page, one at a time: false (and nothing
    // happens) while one is shown. The main page stays as it is underneath.
    bool presentPage(const std::string& url, const std::string& title) override;
    GtkWindow* hostWindow() const override { return GTK_WINDOW(gtk_widget_get_root(root_.get())); }
    WebPageViewController* presentedPage() const { return page_.get(); }
    // Takes the page away (animated); it is released once it is out of sight.
    void dismissPage();

    void showFatal(const std::string& message);
    // Shows the web inspector of the page in front, attached to it; only
    // in a host built with `inspect`.
    void showInspector();

    // Called once, when the page has finished loading or a fatal message is
    // shown: the moment a screenshot shows what a person would see.
    void whenSettled(std::function<void()> callback);

    static constexpr const char* kMissingPage = "找不到内嵌页面：包里没有 web/index.html";
    static constexpr const char* kLoadFailedPrefix = "页面没能载入：";

  private:
    WebViewController(std::shared_ptr<Net> net, Options options);
    void buildWebView();
    void addInspectorKeys();
    void loadApp();
    void addBridgeScript();
    void settle();

    gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void onLoadChanged(WebKitLoadEvent event);
    gboolean onLoadFailed(WebKitLoadEvent event, const char* uri, GError* error);
    gboolean onScriptDialog(WebKitScriptDialog* dialog);
    gboolean onContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    void onTransition(GParamSpec*);
    void onMapped();
    void finishDismiss();

    std::shared_ptr<Net> net_;
    Options options_;
    NavigationRule rule_;
    GObjectPtr<GtkWidget> root_; // a stack: the main page, and the in-app page over it
    GtkWidget* main_ = nullptr;  // overlay: the web view, the fatal message, the sheets
    // What its view and the in-app page's are made with, shared with that page.
    std::shared_ptr<EmbedShell> shell_;
    GObjectPtr<WebKitWebView> webView_;
    std::shared_ptr<Bridge> bridge_;
    GObjectPtr<GtkWidget> failLabel_;
    std::vector<SignalConnection> connections_;
    std::function<void()> settled_;
    bool hasSettled_ = false;
    std::shared_ptr<WebPageViewController> page_;
    std::unique_ptr<PageSheets> sheets_;   // the page's alerts and confirmations
    std::shared_ptr<HandOff> handOff_;     // asks on the sheets before a script's address leaves
    std::shared_ptr<OwnDocuments> own_;    // none until the page directory is known
    std::unique_ptr<FocusWrap> focusWrap_; // Tab past the page's end goes round it
    bool dismissing_ = false;
    bool inspectorOpened_ = false;
};

} // namespace korvel
