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
class ServiceCommands;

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
    // to kPartBytes goes back as the text of the message's reply, which the
    // bridge script hands to window.__nativeDone; `reply` may be null.
    gboolean receive(JSCValue* message, WebKitScriptMessageReply* reply);
    // `json` is UTF-8 text without NUL characters, as NetResult::json()
    // writes it; other text reaches the page as the empty string. `checked`
    // says the text is known to be such (the relay's own, which its writer
    // checked), so that it is not checked once more on its way.
    void deliver(int64_t id, std::string json, bool checked = false);

    // Registers the bridge as the "kvl" message handler of `manager`; the
    // manager keeps the bridge alive for as long as it lives.
    static void registerHandler(WebKitUserContentManager* manager, std::shared_ptr<Bridge> bridge);

    CommandTable& commands() { return table_; }
    // For the shell's own benchmarks, which frame calls as the script does.
    const Capability& capability() const { return capability_; }
    // How long one keyring call may keep the page waiting (tests set less).
    void useKeyringWait(std::chrono::milliseconds limit);

    // Answers longer than this go to the page in parts, a few per turn of the
    // main loop, and are joined there before window.__nativeDone sees them.
    static constexpr size_t kPartBytes = 128 * 1024;

  private:
    // A message's reply, kept on the main thread until its answer comes.
    struct Waiting {
        std::shared_ptr<WebKitScriptMessageReply> reply;
    };
    void deliverAnswer(int64_t id, std::string json, uint64_t waiting);

    // One call into the page; `script` sees `id`, `text`, `key` and `part`.
    void call(const char* script, int64_t id, std::string text, bool checked, uint64_t key = 0,
              int64_t part = 0);

    std::optional<std::string> runSync(SyncCall call, CommandTable::Reply reply, int64_t started);

    const Capability capability_ = Capability::make();
    std::shared_ptr<Net> net_;
    uint64_t nextKey_ = 0;
    uint64_t nextWaiting_ = 0;
    std::unordered_map<uint64_t, Waiting> waiting_;
    GWeakPtr<WebKitWebView> webView_;
    std::shared_ptr<ServiceCommands> services_;
    CommandTable table_;
};

} // namespace korvel
