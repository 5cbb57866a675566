#include "net/Net.h"

#include "cookies/CookieLimits.h"
#include "cookies/NativeCookieStore.h"
#include "net/CookieHeader.h"
#include "net/FailureText.h"
#include "net/RequestPlan.h"
#include "net/ResponseText.h"
#include "platform/GObjectPtr.h"
#include "platform/Signal.h"
#include "platform/Trace.h"
#include "platform/UrlError.h"
#include "platform/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel {
namespace {

// The web engine's own connection limits. The relay keeps no more than
// these on the wire, so libsoup never queues a request itself: its queue
// grows slow with thousands of messages, and the whole-transfer limit should
// not run while a request waits.
constexpr int kMaxConnections = 17;
constexpr int kMaxPerHost = 6;
// Bytes asked for in each read of a response body.
constexpr size_t kReadBytes = 64 * 1024;
// A declared length reserves room up to this; a larger body grows as it comes.
constexpr goffset kMaxReserve = 8 * 1024 * 1024;

std::string uriText(GUri* uri) {
    return uri ? takeString(g_uri_to_string(uri)) : std::string();
}

} // namespace

// Everything below the constructor's first line lives on the network thread:
// the session, the transfers in flight and their completions.
struct Net::Impl {
    // What each hop of a transfer sends besides what libsoup adds: the
    // page's headers while it stays on the first request's origin, the
    // shell's own once a redirect has left it; and the Cookie header: the
    // page's own value (on the origin) and the store's cookies of the
    // names it does not carry.
    struct Hops {
        GObjectPtr<SoupCookieJar> jar; // none: no store's cookies
        std::string origin;
        bool away = false; // once left, even a hop back to the origin
        std::vector<RequestPlan::Header> sent;
        std::vector<RequestPlan::Header> foreign;
        std::string page;
        std::set<std::string> pageNames;
    };

    // A request waiting for its turn.
    struct Queued {
        uint64_t order = 0;
        RequestPlan plan;
        GUriPtr uri;
        Done done;
    };

    // The requests of one host (scheme, host and port): those waiting and how
    // many are on the wire.
    struct Host {
        std::deque<Queued> waiting;
        int active = 0;
    };

    struct Transfer {
        Impl* owner = nullptr;
        std::string host;
        GObjectPtr<SoupMessage> message;
        GObjectPtr<GCancellable> cancellable;
        GSourcePtr timer;
        std::string url; // the composed request text, reported on failures
        Done done;
        // The failure when the relay itself ended the transfer (its time or
        // its size limit).
        std::optional<std::string_view> cutShort;
        // The body, read piece by piece and made into text as it comes.
        GObjectPtr<GInputStream> stream;
        std::vector<char> buffer;
        ResponseText text;
        size_t held = 0; // of `buffer` and `text`, as last counted
    };

    explicit Impl(NetConfig c);
    ~Impl();

    void enqueue(RequestPlan plan, Done done);
    void pump();
    void launch(std::string host, Queued request);
    void release(const std::string& host);
    void read(Transfer* transfer);
    void count(Transfer* transfer);
    void cut(Transfer* transfer, std::string_view failure);
    void finish(Transfer* transfer, const GError* error);
    std::optional<NetResult> outcome(Transfer& transfer, const GError* error);
    void runOnWorker(std::function<void()> task);

    static void onSent(GObject* source, GAsyncResult* result, gpointer data);
    static void onRead(GObject* source, GAsyncResult* result, gpointer data);
    static gboolean onTransferLimit(gpointer data);
    static void onStarting(SoupMessage* message, gpointer hops);
    static void onSetCookie(SoupMessage* message, gpointer jar);

    const NetConfig config;
    const GObjectPtr<SoupCookieJar> jar;
    WorkerThread worker{"korvel-net"};

    GObjectPtr<SoupSession> session;
    std::unordered_map<std::string, Host> hosts;
    uint64_t arrivals = 0;
    // Requests taken and not yet on the wire, counted from send() (the
    // network thread's own queue of tasks included), so that a page that
    // sends faster than the server answers meets a limit, not the end of
    // the shell's memory.
    std::atomic<size_t> waiting{0};
    std::unordered_map<Transfer*, std::unique_ptr<Transfer>> transfers;
    size_t held = 0; // by all transfers: the sum of their `held`
    bool closing = false;
    std::promise<void>* drained = nullptr;
};

Net::Impl::Impl(NetConfig c)
    : config(std::move(c)), jar(GObjectPtr<SoupCookieJar>::ref(config.cookieJar)) {
    // libsoup has one I/O-inactivity limit per session, in whole seconds;
    // the whole-transfer limit is a timer per transfer (see start()).
    const auto ms = config.ioTimeout.count();
    const guint seconds = ms > 0 ? static_cast<guint>((ms + 999) / 1000) : 0;
    runOnWorker([this, seconds] {
        // Made here so that the session belongs to this thread's context.
        // No cache feature: every request goes to the server.
        session = GObjectPtr<SoupSession>::adopt(
            soup_session_new_with_options("timeout", seconds, "max-conns", kMaxConnections,
                                          "max-conns-per-host", kMaxPerHost, nullptr));
    });
}

Net::Impl::~Impl() {
    std::promise<void> allDone;
    auto finished = allDone.get_future();
    worker.post([this, &allDone] {
        closing = true;
        hosts.clear(); // waiting requests end unanswered, like cancelled ones
        if (transfers.empty()) {
            allDone.set_value();
            return;
        }
        drained = &allDone;
        // A cancel may complete its transfer at once, so do not cancel while
        // walking the map.
        std::vector<GObjectPtr<GCancellable>> cancellables;
        for (const auto& [key, transfer] : transfers)
            cancellables.push_back(transfer->cancellable);
        for (const auto& cancellable : cancellables)
            g_cancellable_cancel(cancellable.get());
    });
    // libsoup finishes every cancelled transfer, so this wait ends; after it
    // no completion can reach this object.
    finished.wait();
    runOnWorker([this] {
        soup_session_abort(session.get());
        session.reset();
    });
}

void Net::Impl::runOnWorker(std::function<void()> task) {
    std::promise<void> ran;
    auto future = ran.get_future();
    worker.post([&task, &ran] {
        task();
        ran.set_value();
    });
    future.wait();
}

void Net::Impl::enqueue(RequestPlan plan, Done done) {
    if (closing)
        return;
    if (!plan.methodAccepted()) {
        --waiting;
        done(plan.rejection());
        return;
    }
    GUriPtr uri(g_uri_parse(plan.requestUri().c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS),
                            nullptr));
    if (!uri) {
        --waiting;
        done({0, std::string(FailureText::kBadUrl), plan.url()});
        return;
    }
    // Host names compare without regard to case, as libsoup's do.
    const std::string host = takeString(g_ascii_strdown(g_uri_get_scheme(uri.get()), -1)) + "://" +
                             takeString(g_ascii_strdown(g_uri_get_host(uri.get()), -1)) + ":" +
                             std::to_string(g_uri_get_port(uri.get()));
    hosts[host].waiting.push_back({arrivals++, std::move(plan), std::move(uri), std::move(done)});
    pump();
}

void Net::Impl::pump() {
    while (!closing && static_cast<int>(transfers.size()) < kMaxConnections) {
        // The longest-waiting request of a host that has a connection to
        // spare; there are few hosts, so a walk over them is cheap.
        Host* next = nullptr;
        const std::string* name = nullptr;
        for (auto& [key, host] : hosts) {
            if (host.waiting.empty() || host.active >= kMaxPerHost)
                continue;
            if (!next || host.waiting.front().order < next->waiting.front().order)
                next = &host, name = &key;
        }
        if (!next)
            return;
        Queued request = std::move(next->waiting.front());
        next->waiting.pop_front();
        --waiting;
        ++next->active;
        launch(*name, std::move(request));
    }
}

void Net::Impl::launch(std::string host, Queued request) {
    const RequestPlan& plan = request.plan;
    auto message = GObjectPtr<SoupMessage>::adopt(
        soup_message_new_from_uri(plan.method().c_str(), request.uri.get()));
    if (!message) {
        release(host);
        request.done({0, std::string(FailureText::kBadUrl), plan.url()});
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    std::string pageCookie;
    for (const auto& header : plan.headers()) {
        if (jar && g_ascii_strcasecmp(header.name.c_str(), "Cookie") == 0)
            pageCookie = header.value; // merged with the store's when the message starts
        else
            soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    if (const auto& body = plan.body()) {
        // No content type here: the plan's headers already decided it.
        GBytesPtr bytes(g_bytes_new(body->data(), body->size()));
        soup_message_set_request_body_from_bytes(message.get(), nullptr, bytes.get());
    }
    // Runs again for every redirect.
    auto hops = std::make_unique<Hops>(Hops{jar, RequestPlan::origin(request.uri.get()), false,
                                            plan.headers(), plan.foreignHeaders(), pageCookie,
                                            CookieHeader::names(pageCookie)});
    connectCallbackOwning<&onStarting>(message.get(), "starting", std::move(hops));
    if (jar) {
        // What the jar's session feature would do, but under the store's
        // lock (see NativeCookieStore).
        soup_message_add_header_handler(message.get(), "got-headers", "Set-Cookie",
                                        G_CALLBACK(onSetCookie), jar.get());
    }

    auto transfer = std::make_unique<Transfer>();
    transfer->owner = this;
    transfer->message = message;
    transfer->cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    transfer->host = host;
    transfer->url = plan.url();
    transfer->done = std::move(request.done);
    // The whole-transfer limit counts from here, not from the queue.
    if (const auto limit = config.transferTimeout.count(); limit > 0) {
        transfer->timer.reset(g_timeout_source_new(static_cast<guint>(limit)));
        g_source_set_callback(transfer->timer.get(), onTransferLimit, transfer.get(), nullptr);
        g_source_attach(transfer->timer.get(), worker.context());
    }
    Transfer* key = transfer.get();
    transfers.emplace(key, std::move(transfer));
    soup_session_send_async(session.get(), message.get(), G_PRIORITY_DEFAULT,
                            key->cancellable.get(), onSent, key);
}

void Net::Impl::read(Transfer* transfer) {
    g_input_stream_read_async(transfer->stream.get(), transfer->buffer.data(),
                              transfer->buffer.size(), G_PRIORITY_DEFAULT,
                              transfer->cancellable.get(), onRead, transfer);
}

void Net::Impl::count(Transfer* transfer) {
    const size_t now = transfer->buffer.size() + transfer->text.held();
    held = held - transfer->held + now;
    transfer->held = now;
}

// Ends a transfer that has no read under way, answering `failure`.
void Net::Impl::cut(Transfer* transfer, std::string_view failure) {
    transfer->cutShort = failure;
    // Given back before the page is answered, not after.
    transfer->text = ResponseText();
    std::vector<char>().swap(transfer->buffer);
    count(transfer);
    // Cancelled first, so that closing the stream drops the connection
    // instead of reading the rest of the answer.
    g_cancellable_cancel(transfer->cancellable.get());
    finish(transfer, nullptr);
}

void Net::Impl::finish(Transfer* key, const GError* error) {
    auto node = transfers.extract(key);
    const std::unique_ptr<Transfer> transfer = std::move(node.mapped());
    held -= transfer->held;
    if (transfer->timer)
        g_source_destroy(transfer->timer.get());
    if (transfer->stream) {
        // As libsoup's own whole-body read does: closing lets the connection
        // go back to the pool; a cancelled transfer's close ends at once.
        g_input_stream_close_async(transfer->stream.get(), G_PRIORITY_DEFAULT,
                                   transfer->cancellable.get(), nullptr, nullptr);
    }
    if (closing) {
        if (transfers.empty() && drained)
            std::exchange(drained, nullptr)->set_value();
        return;
    }
    release(transfer->host);
    pump(); // the next request goes on the wire before this answer is decoded
    if (auto reply = outcome(*transfer, error))
        transfer->done(std::move(*reply));
}

void Net::Impl::release(const std::string& name) {
    const auto host = hosts.find(name);
    if (host != hosts.end() && --host->second.active == 0 && host->second.waiting.empty())
        hosts.erase(host);
}

std::optional<NetResult> Net::Impl::outcome(Transfer& transfer, const GError* error) {
    // The relay's own limits end a transfer by cancelling it; it is
    // reported as the failure it is.
    if (transfer.cutShort)
        return NetResult{0, std::string(*transfer.cutShort), transfer.url};
    if (error) {
        if (UrlError::isCancelled(error))
            return std::nullopt;
        return NetResult{0, FailureText::transferError(error->message), transfer.url};
    }
    NetResult reply;
    reply.status = soup_message_get_status(transfer.message.get());
    auto text = transfer.text.finish();
    reply.body = std::move(text.text);
    reply.escapedBody = std::move(text.escaped);
    reply.url = uriText(soup_message_get_uri(transfer.message.get()));
    if (reply.url.empty())
        reply.url = transfer.url;
    return reply;
}

void Net::Impl::onSent(GObject*, GAsyncResult* result, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    Impl* self = transfer->owner;
    GErrorPtr error;
    transfer->stream = GObjectPtr<GInputStream>::adopt(
        soup_session_send_finish(self->session.get(), result, GErrorOut(error)));
    if (!transfer->stream) {
        self->finish(transfer, error.get());
        return;
    }
    // The declared length is only the server's word: a few MiB at most are
    // set aside on it, none for an answer that has no body, and a larger
    // body grows as it arrives.
    auto* message = transfer->message.get();
    const auto status = soup_message_get_status(message);
    const bool bodyless = g_strcmp0(soup_message_get_method(message), SOUP_METHOD_HEAD) == 0 ||
                          status == SOUP_STATUS_NO_CONTENT || status == SOUP_STATUS_NOT_MODIFIED;
    const goffset declared =
        bodyless
            ? 0
            : soup_message_headers_get_content_length(soup_message_get_response_headers(message));
    if (declared > 0 && static_cast<guint64>(declared) > self->config.maxBodyBytes) {
        self->cut(transfer, FailureText::kTooLarge);
        return;
    }
    transfer->buffer.resize(kReadBytes);
    // Set aside only within the relay's memory: a body that does not fit
    // there now may still fit as it comes, when others are done.
    const auto room = static_cast<size_t>(std::min(declared, kMaxReserve));
    if (room > 0 &&
        self->held + kReadBytes + ResponseText::roomFor(room) <= self->config.maxHeldBytes)
        transfer->text.reserve(room);
    self->count(transfer);
    self->read(transfer);
}

void Net::Impl::onRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    GErrorPtr error;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, GErrorOut(error));
    Impl* self = transfer->owner;
    if (got > 0) {
        if (transfer->text.size() + static_cast<size_t>(got) > self->config.maxBodyBytes) {
            self->cut(transfer, FailureText::kTooLarge);
            return;
        }
        // Decoded and escaped now, while the next piece is on its way.
        transfer->text.append(std::string_view(transfer->buffer.data(), static_cast<size_t>(got)));
        self->count(transfer);
        if (self->held > self->config.maxHeldBytes) {
            // The one that would go past the limit fails: waiting instead
            // could leave every transfer waiting for the others.
            self->cut(transfer, transfer->held > self->config.maxHeldBytes ? FailureText::kTooLarge
                                                                           : FailureText::kTooBusy);
            return;
        }
        self->read(transfer);
        return;
    }
    self->finish(transfer, got < 0 ? error.get() : nullptr);
}

gboolean Net::Impl::onTransferLimit(gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    transfer->cutShort = FailureText::kTimedOut;
    // The cancel may finish (and free) the transfer before it returns.
    const auto cancellable = transfer->cancellable;
    g_cancellable_cancel(cancellable.get());
    return G_SOURCE_REMOVE;
}

void Net::Impl::onStarting(SoupMessage* message, gpointer data) {
    auto* hops = static_cast<Hops*>(data);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    if (!hops->away && RequestPlan::origin(soup_message_get_uri(message)) != hops->origin) {
        // libsoup keeps a request's headers on every hop but Authorization:
        // the page's tokens and cookies are for its own origin only.
        hops->away = true;
        const bool body = soup_message_headers_get_one(headers, "Content-Type") != nullptr;
        for (const auto& header : hops->sent)
            soup_message_headers_remove(headers, header.name.c_str());
        for (const auto& header : hops->foreign)
            if (body || g_ascii_strcasecmp(header.name.c_str(), "Content-Type") != 0)
                soup_message_headers_replace(headers, header.name.c_str(), header.value.c_str());
        hops->page.clear();
        hops->pageNames.clear();
    }
    if (!hops->jar)
        return;
    // Starts from the page's value on every hop.
    GSList* stored = nullptr;
    {
        const auto lock = NativeCookieStore::lock();
        stored =
            soup_cookie_jar_get_cookie_list(hops->jar.get(), soup_message_get_uri(message), TRUE);
        CookieLimits::used(hops->jar.get(), stored);
    }
    GSList* added = nullptr;
    for (GSList* item = stored; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!hops->pageNames.contains(soup_cookie_get_name(cookie)))
            added = g_slist_prepend(added, cookie);
    }
    added = g_slist_reverse(added);
    const GCharPtr more(added ? soup_cookies_to_cookie_header(added) : nullptr);
    g_slist_free(added);
    g_slist_free_full(stored, reinterpret_cast<GDestroyNotify>(soup_cookie_free));

    const auto header = CookieHeader::join(hops->page, more ? more.get() : "");
    if (header.empty())
        soup_message_headers_remove(headers, "Cookie");
    else
        soup_message_headers_replace(headers, "Cookie", header.c_str());
}

void Net::Impl::onSetCookie(SoupMessage* message, gpointer data) {
    auto* cookieJar = static_cast<SoupCookieJar*>(data);
    const auto lock = NativeCookieStore::lock();
    if (soup_cookie_jar_get_accept_policy(cookieJar) == SOUP_COOKIE_JAR_ACCEPT_NEVER)
        return;
    GSList* cookies = soup_cookies_from_response(message);
    GUri* uri = soup_message_get_uri(message);
    GUri* firstParty = soup_message_get_first_party(message);
    for (GSList* item = cookies; item; item = item->next) { // each add takes the cookie
        soup_cookie_jar_add_cookie_full(cookieJar, static_cast<SoupCookie*>(item->data), uri,
                                        firstParty);
        CookieLimits::enforce(cookieJar); // so that no answer grows the jar past its caps
    }
    g_slist_free(cookies);
}

Net::Net(NetConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Net::~Net() = default;

void Net::send(const std::string& method, const std::string& path, const std::string& body,
               const std::string& referer, const std::string& headersJson, Done done) {
    RequestPlan plan(impl_->config.baseUrl, method, path, body, referer, headersJson);
    for (const auto name : plan.refusedHeaders())
        Trace::droppedHeader(name);
    if (!plan.urlAccepted()) {
        done(plan.rejection());
        return;
    }
    if (impl_->waiting.fetch_add(1) >= impl_->config.maxWaiting) {
        --impl_->waiting;
        done({0, std::string(FailureText::kQueueFull), plan.url()});
        return;
    }
    impl_->worker.post(
        [impl = impl_.get(), plan = std::move(plan), done = std::move(done)]() mutable {
            impl->enqueue(std::move(plan), std::move(done));
        });
}

} // namespace korvel
