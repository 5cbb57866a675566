#pragma once

#include "platform/GObjectPtr.h"
#include "platform/SignalConnection.h"

#include <adwaita.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

// Downloads of the in-app page. Nothing is written without the user
// choosing where: a download that follows the user's own click offers the
// save dialog, with the server's name for the file made safe; any other
// download (a script's, a frame's) is dropped before a byte lands. The
// engine's own habit of saving into the Downloads folder is never used.
// The same holds for "download linked file" of the engine's menu, which the
// user chose. A download under way shows its progress in a toast; when it
// has finished a toast says so ("打开" hands the file to the system, "打开所在
// 文件夹" shows it in the file manager), and when it failed, why.
class PageDownloads : public std::enable_shared_from_this<PageDownloads> {
  public:
    // Whether the user's own click asked for `uri` (and forgets that it did).
    using UserAsked = std::function<bool(const std::string& uri)>;
    // Hands a file's URI to the system.
    using Open = std::function<void(const std::string& uri)>;

    // Takes the downloads of `view`, told over `toasts`; they end when the
    // returned object goes.
    static std::shared_ptr<PageDownloads> attach(WebKitWebView* view, UserAsked userAsked,
                                                 AdwToastOverlay* toasts, Open open);
    ~PageDownloads();
    PageDownloads(const PageDownloads&) = delete;
    PageDownloads& operator=(const PageDownloads&) = delete;

    // Once per session: downloads of views that no page has taken (the main
    // page's too) are dropped.
    static void guard(WebKitNetworkSession* session);

    static constexpr const char* kSaveTitle = "另存为…";
    static constexpr const char* kOpen = "打开";
    static constexpr const char* kShowFolder = "打开所在文件夹";
    static constexpr const char* kDismiss = "关闭通知";
    // A file's name in a toast is cut to this many characters.
    static constexpr size_t kToastNameCharacters = 40;
    // A toast's title takes up to this many lines before it is cut: at a
    // phone's width a name and a failure's reason need more than one.
    static constexpr int kToastTitleLines = 3;

    // The toasts' texts for a file named `name`.
    static std::string savedText(const std::string& name);
    static std::string failedText(const std::string& name, std::string_view reason);
    // While it goes: `percent` of it, or nothing while that is unknown.
    static std::string progressText(const std::string& name, int percent);

  private:
    PageDownloads(WebKitWebView* view, UserAsked userAsked, AdwToastOverlay* toasts, Open open);
    static void onStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer);
    void take(WebKitDownload* download);
    void choose(WebKitDownload* download, const std::string& suggested);
    void chosen(int response);
    // A taken download is over: no longer waiting for a place, and told.
    void ended(WebKitDownload* download, const GError* error);
    void toast(const std::string& title, const std::string& openUri);
    void showProgress(WebKitDownload* download);
    void onProgress(GParamSpec*);
    gboolean onContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);
    void showFolder(const std::string& fileUri);

    GWeakPtr<WebKitWebView> view_;
    UserAsked userAsked_;
    GWeakPtr<AdwToastOverlay> toasts_;
    Open open_;
    GObjectPtr<WebKitDownload> pending_;       // waiting for the user's choice
    GObjectPtr<GtkFileChooserNative> chooser_; // nothing else holds it while it shows
    // The link whose menu the user opened: its download is the user's.
    std::string menuLink_;
    SignalConnection menu_;
    // The download under way and its toast.
    GObjectPtr<WebKitDownload> running_;
    GObjectPtr<AdwToast> progress_;
    GWeakPtr<GtkLabel> progressTitle_;
    SignalConnection progressWatch_;
    int shownPercent_ = -1;
};

} // namespace korvel
