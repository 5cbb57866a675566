#pragma once

#include "bridge/Capability.h"
#include "bridge/CommandTable.h"
#include "bridge/SyncCall.h"
#include "platform/GObjectPtr.h"
#include "storage/LocalStore.h"

#include <webkit/webkit.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvel {

class Net;
class PageHost;
class StorageCache;

// The shell's end of the page bridge: answers synchronous calls through the
// command table and relays request messages, writing each result back into
// the page as window.__nativeDone(id, json).
class Bridge : public std::enable_shared_from_this<Bridge> {
  public:
    // `places` are what the storage report measures.
    Bridge(std::shared_ptr<Net> net, LocalStore::Places places);

    // Weak links only: the host owns the bridge, not the other way round.
    // Also schedules the storage report's warm-up.
    void attach(WebKitWebView* webView, std::weak_ptr<PageHost> host);

    // The bridge script for the page's documents, holding this bridge's
    // capability.
    std::string pageScript() const;

    // A prompt of the main view. Only a call of the bridge script (it
    // carries the capability) is a call; any other prompt, a frame's that
    // writes the wire text itself among them, is not, and answers null. A
    // call is answered now, or, for a command that may take long, later:
    // no answer now, and `reply` gets it on the main thread.
    struct Prompt {
        bool call = false;
        std::optional<std::string> answer;
    };
    Prompt answerPrompt(std::string_view text, CommandTable::Reply reply);
    std::string dispatch(std::string_view name, const CommandTable::Args& args);
    // An alert's or confirmation's text as the page's own documents show
    // it (the bridge script marks it with the capability), without the
    // mark; none for a dialog without it (a frame of another origin).
    std::optional<std::string_view> ownDialogText(std::string_view message) const;

    // The asynchronous channel: one message posted to the "kvl" handler;
    // relayed only when it carries the capability. A relayed answer of up
    // to kPartBytes goes back as the message's reply, which the bridge
    // script hands to window.__nativeDone; `reply` may be null.
    gboolean receive(JSCValue* message, WebKitScriptMessageReply* reply);
    // `json` is UTF-8 text without NUL characters, as NetResult::json()
    // writes it; other text reaches the page as the empty string. `checked`
    // says the text is known to be such (the relay's own, which its writer
    // checked), so that it is not checked once more on its way.
    void deliver(int64_t id, std::string json, bool checked = false);

    // Registers the bridge as the "kvl" message handler of `manager`; the
    // manager keeps the bridge alive for as long as it lives.
    static void registerHandler(WebKitUserContentManager* manager, std::shared_ptr<Bridge> bridge);

    // Shows `url` in the in-app page over the host, on a later turn of the
    // main loop: "" when it will be shown (or one is shown already), else why not.
    std::string openWeb(const std::string& url, const std::string& title);
    // Shows the event editor over the host on a later turn of the main loop:
    // "", "fail: 没有开始时间", "fail: 界面还没准备好" or, while a share
    // sheet or an event editor shows or is about to, kSheetOpen. The page
    // hears nothing of what the user does in it.
    std::string addCalendar(const CommandTable::Args& args);
    // Opens a web address outside the app on a later turn; anything else is
    // dropped. Always "".
    std::string openUrl(std::string_view text);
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
    // answered through the command table without waiting for a walk.
    std::string storageInfo();
    // Whether the shell shows the dark style now.
    static bool dark();
    // Forces the light or dark style, or follows the system again, on a
    // later turn of the main loop; "none" without a host.
    std::string barsTheme(std::string_view preference);

    CommandTable& commands() { return table_; }
    // For the shell's own benchmarks, which frame calls as the script does.
    const Capability& capability() const { return capability_; }
    // How long one keyring call may keep the page waiting (tests set less).
    void useKeyringWait(std::chrono::milliseconds limit);

    // Answers longer than this go to the page in parts, a few per turn of the
    // main loop, and are joined there before window.__nativeDone sees them.
    static constexpr size_t kPartBytes = 128 * 1024;
    static constexpr const char* kNotWeb = "fail: 不是 http/https";
    static constexpr const char* kNoHost = "fail: 界面还没准备好";
    // One share sheet or event editor at a time: a page that calls in a
    // loop would cover the screen with windows.
    static constexpr const char* kSheetOpen = "fail: 已有窗口开着，请先关闭";
    // The report is made ahead of the page's first question, off the main thread.
    static constexpr unsigned kWarmUpDelayMs = 3000;

  private:
    // A message's reply, kept on the main thread until its answer comes.
    struct Waiting {
        GObjectPtr<JSCContext> context;
        std::shared_ptr<WebKitScriptMessageReply> reply;
    };
    void deliverAnswer(int64_t id, std::string json, uint64_t waiting);

    // One call into the page; `script` sees `id`, `text`, `key` and `part`.
    void call(const char* script, int64_t id, std::string text, bool checked, uint64_t key = 0,
              int64_t part = 0);

    std::optional<std::string> runSync(SyncCall call, CommandTable::Reply reply, int64_t started);

    // Whether a share sheet or an event editor shows, or one was taken
    // and is on its way.
    bool sheetShows() const;
    // Shows what `present` makes over the host's window, if it is there.
    void showSheet(const std::weak_ptr<PageHost>& host,
                   const std::function<GtkWidget*(GtkWindow*)>& present);

    const Capability capability_ = Capability::make();
    std::shared_ptr<Net> net_;
    uint64_t nextKey_ = 0;
    uint64_t nextWaiting_ = 0;
    std::unordered_map<uint64_t, Waiting> waiting_;
    GWeakPtr<WebKitWebView> webView_;
    std::weak_ptr<PageHost> host_;
    LocalStore::Places places_;
    // Shared with the warm-up, which may still run when the bridge is gone.
    std::shared_ptr<StorageCache> storage_;
    bool warmUpScheduled_ = false;
    GWeakPtr<GtkWidget> sheet_;
    bool sheetComing_ = false;
    CommandTable table_;
};

} // namespace korvel
