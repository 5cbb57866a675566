#pragma once

#include "bridge/CommandTable.h"
#include "platform/GObjectPtr.h"
#include "storage/LocalStore.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

class PageHost;
class StorageCache;

// Routes the page's commands for the device services: the storage report
// and the web cache, the in-app page and links outside, the payment app,
// the share sheet and the event editor, and the style. What opens a window
// does so over the host, after its answer, one share sheet or event editor
// at a time.
class ServiceCommands : public std::enable_shared_from_this<ServiceCommands> {
  public:
    // `places` are what the storage report measures.
    explicit ServiceCommands(LocalStore::Places places);

    static void route(CommandTable& table, const std::shared_ptr<ServiceCommands>& services);

    // Held weakly: the host owns the bridge, which owns these. Also
    // schedules the storage report's warm-up.
    void attach(std::weak_ptr<PageHost> host);

    static constexpr const char* kNotWeb = "fail: 不是 http/https";
    static constexpr const char* kNoHost = "fail: 界面还没准备好";
    // One share sheet or event editor at a time: a page that calls in a
    // loop would cover the screen with windows.
    static constexpr const char* kSheetOpen = "fail: 已有窗口开着，请先关闭";
    // The report is made ahead of the page's first question, off the main thread.
    static constexpr unsigned kWarmUpDelayMs = 3000;

  private:
    // Shows `url` in the in-app page over the host, on a later turn of the
    // main loop: "" when it will be shown (or one is shown already), else why not.
    std::string openWeb(const std::string& url, const std::string& title);
    // Shows the event editor over the host on a later turn of the main loop:
    // "", "fail: 没有开始时间", kNoHost or, while a share sheet or an event
    // editor shows or is about to, kSheetOpen. The page hears nothing of
    // what the user does in it.
    std::string addCalendar(const CommandTable::Args& args);
    // Opens a web address outside the app on a later turn; anything else is
    // dropped. Always "".
    static std::string openUrl(std::string_view text);
    // Hands a signed order to the payment app: "1" when it was handed over,
    // "0" for a blank order or when no application takes the payment scheme.
    static std::string payAlipay(std::string_view order);
    // Writes the page's text as a file in the private temporary directory
    // and offers it in the share sheet on a later turn: "" or a failure text
    // (kSheetOpen, unwritten, as for addCalendar).
    std::string shareFile(std::string_view name, std::string_view text);
    // The same, the file written off the main thread: `reply` gets the
    // answer on the main thread once the file is there.
    void shareFile(std::string_view name, std::string_view text, CommandTable::Reply reply);
    // The storage report on the spot (tests and tools): the last one while
    // it is under a minute old, else a walk now. The page's own calls are
    // answered without waiting for a walk.
    std::string storageInfo();
    // Whether the shell shows the dark style now.
    static bool dark();
    // Forces the light or dark style, or follows the system again, on a
    // later turn of the main loop; "none" without a host.
    std::string barsTheme(std::string_view preference);

    // Whether a share sheet or an event editor shows, or one was taken
    // and is on its way.
    bool sheetShows() const;
    // Shows what `present` makes over the host's window, if it is there.
    void showSheet(const std::weak_ptr<PageHost>& host,
                   const std::function<GtkWidget*(GtkWindow*)>& present);

    std::weak_ptr<PageHost> host_;
    LocalStore::Places places_;
    // Shared with the warm-up, which may still run when these are gone.
    std::shared_ptr<StorageCache> storage_;
    bool warmUpScheduled_ = false;
    GWeakPtr<GtkWidget> sheet_;
    bool sheetComing_ = false;
};

} // namespace korvel
