#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"
#include "shellkit/FocusWrap.h"
#include "shellkit/PageSheets.h"
#include "shellkit/ScriptPanel.h"
#include "webpage/DialogRun.h"
#include "webpage/FailurePanel.h"
#include "webpage/FindBar.h"
#include "webpage/HandOff.h"
#include "webpage/HashRestore.h"
#include "webpage/PageAction.h"
#include "webpage/PageChrome.h"
#include "webpage/PageDownloads.h"
#include "webpage/PageLoad.h"
#include "webpage/PagePolicy.h"
#include "webpage/PagePrint.h"
#include "webpage/PageZoom.h"

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class EmbedShell;

// The in-app browser page: its chrome, and a web view without any bridge
// that shares the main view's network session. It copies the native
// cookies in before its first load and puts the start fragment back after
// loads. Its rooms do the rest: the loads (PageLoad) give up on loads that
// stop moving, retry failures that may pass and otherwise show the failure
// panel, the policy keeps web navigation inside and hands other schemes
// over, the sheets ask the user what sites ask, and the downloads ask
// where files go. Each room adds its own page.* actions; the keys come
// from PageKeys.
class WebPageViewController : public std::enable_shared_from_this<WebPageViewController> {
  public:
    struct Options {
        std::function<void(const std::string&)> openExternally; // hands a URI to the system
        std::function<void()> dismiss;      // asks the presenter to take the page away
        unsigned requestTimeoutMs = 60'000; // the longest a load may go without progress
        // What its web view is made with: the main host's; one of its own,
        // without the inspector, when null.
        std::shared_ptr<EmbedShell> shell;
        // Says whether the computer is on line; the system's when null.
        GNetworkMonitor* networkMonitor = nullptr;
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
    GtkWidget* titleLabel() const { return chrome_->titleLabel(); }
    GtkWidget* urlLabel() const { return chrome_->urlLabel(); }
    GtkWidget* progressLine() const { return chrome_->progressLine(); }
    GtkWidget* failurePanel() const { return panel_->widget(); }
    // The question the site caused that is showing now, if any.
    GtkWidget* sheet() const { return sheets_->shown(); }
    GtkWidget* bar() const { return chrome_->bar(); }
    GtkWidget* securityIcon() const { return chrome_->securityIcon(); }
    GtkWidget* reloadButton() const { return chrome_->reloadButton(); }
    PageMenu& menu() const { return chrome_->menu(); }
    FindBar& findBar() const { return *findBar_; }
    // The print dialog showing now, if any.
    GtkWindow* printDialog() const { return print_->dialog(); }

    // The bar's buttons and their keys (Ctrl+W, and Escape when the page
    // leaves it alone and the keys are not in one of its fields; F5 or
    // Ctrl+R), and the back gesture (a finger's drag from the left edge,
    // Alt+Left, the mouse's back button): back one page, or close on the
    // first or while the site is asking something. A page the user typed
    // into, or one that asks before it unloads, is closed only once the
    // user has said 离开.
    void close();
    void refresh();
    void goBackOrClose();
    // The bar's and the menu's other buttons and their keys: back and
    // forward (Alt+Left and Alt+Right, the mouse's side buttons), stop
    // (Escape while a page loads), find (Ctrl+F, F3), print (Ctrl+P), zoom
    // (Ctrl+plus, Ctrl+minus, Ctrl+0), and the address to the browser or
    // the clipboard.
    void stop();
    void copyLink();

    static constexpr const char* kCloseLabel = PageChrome::kCloseLabel;
    // A site's alert or confirmation shows at most this much of its text.
    static constexpr size_t kDialogCharacters = ScriptPanel::kMaxCharacters;
    static constexpr size_t kDialogLines = ScriptPanel::kMaxLines;
    // A site's prompt takes at most this much text in its field.
    static constexpr size_t kPromptCharacters = ScriptPanel::kMaxInputCharacters;
    // Asked before a page the user typed into, or one that asks itself,
    // is closed.
    static constexpr const char* kLeaveQuestion = "要离开这个网页吗？\n你填写的内容可能不会保存。";
    static constexpr const char* kStay = "留下";
    static constexpr const char* kLeave = "离开";
    // Told when no application takes web addresses.
    static constexpr const char* kNoBrowser = "没有能打开网址的应用";

  private:
    WebPageViewController(const std::string& url, const std::string& title, Options options);
    void build();
    void buildWeb();
    void installKeys();

    void openWithCookies();
    void showUrl(const char* uri);
    void armHash();
    void restoreHash();
    void retry();
    void openInBrowser();
    void leave();
    void stay();
    void askToLeave(std::function<void(bool leave)> answered);
    bool inField() const;
    gboolean onPageKey(guint keyval, guint keycode, GdkModifierType state);

    void onProgress(GParamSpec*);
    void onLoadChanged(WebKitLoadEvent event);
    void onClose();
    // Runs `then` once the web process has done what it was asked before.
    void askTurn(std::function<void(WebPageViewController&)> then);
    gboolean onScriptDialog(WebKitScriptDialog* dialog);
    // Shows a site's dialog, or first the offer to stop its dialogs.
    void askDialog(PageSheets::Question question);
    void onEdgeDragBegin(double x, double y);
    void onEdgeDragUpdate(double dx, double dy);
    void onEdgeDragEnd(double dx, double dy);
    void onBackButton(int presses, double x, double y);
    void onForwardButton(int presses, double x, double y);
    void onLoading(GParamSpec*);
    void onHistoryChanged(WebKitBackForwardListItem* added, gpointer removed);
    void onPlainContent(WebKitInsecureContentEvent event);
    void onDark(GParamSpec*);
    void showGround();
    gboolean onContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    void showHistory();
    void showSecurity();
    void escape();
    void goBack();
    void goForward();

    std::string startUrl_;
    std::string startHash_;
    std::string pageTitle_;
    Options options_;
    HashRestore hash_;
    bool closing_ = false; // the page is going: the site is not heard any more
    // A closing the user asked for waits for the page to let go, or for the
    // user's answer (asked once); which closing it is.
    bool leaving_ = false;
    bool leaveAsked_ = false;
    unsigned leaveAttempt_ = 0;
    unsigned turnsPending_ = 0; // turns asked of the web process, not yet answered
    unsigned staysHeld_ = 0;    // stays answered to the site, not yet heard by the web process
    bool typed_ = false;        // the user typed into one of the page's fields
    bool plainContent_ = false; // the page pulled in plain http content
    bool committed_ = false;    // a page has been shown in the view

    GObjectPtr<GtkWidget> root_;
    GObjectPtr<WebKitWebView> web_;
    AdwToastOverlay* toasts_ = nullptr; // around the content
    GtkWidget* content_ = nullptr;      // overlay: web view, progress line, panel, sheets
    GtkGesture* edgeDrag_ = nullptr;
    GtkGesture* backButton_ = nullptr;
    GtkGesture* forwardButton_ = nullptr;
    std::vector<std::unique_ptr<PageAction>> actions_; // the page's own
    GSimpleAction* goBack_ = nullptr;                  // two of them
    GSimpleAction* goForward_ = nullptr;
    bool edgeDragging_ = false;
    std::vector<SignalConnection> connections_;
    // The page's rooms; they go before the view they serve.
    std::unique_ptr<PageChrome> chrome_;
    std::unique_ptr<FocusWrap> focusWrap_;
    std::unique_ptr<FailurePanel> panel_;
    std::shared_ptr<PageLoad> load_;
    std::unique_ptr<PageSheets> sheets_;
    DialogRun dialogs_; // the site's dialogs in a row
    std::shared_ptr<HandOff> handOff_;
    std::unique_ptr<PagePolicy> policy_;
    std::shared_ptr<PageDownloads> downloads_;
    std::unique_ptr<FindBar> findBar_;
    std::shared_ptr<PagePrint> print_;
    std::unique_ptr<PageZoom> zoom_;
};

} // namespace korvel
