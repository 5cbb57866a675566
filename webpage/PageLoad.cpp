#include "webpage/PageLoad.h"

#include "platform/Post.h"
#include "platform/Signal.h"
#include "webpage/LoadFailure.h"
#include "webpage/PageAddress.h"

#include <optional>

namespace korvel {
namespace {

std::optional<std::string_view> shownUri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? std::optional<std::string_view>(uri) : std::nullopt;
}

} // namespace

std::shared_ptr<PageLoad> PageLoad::attach(WebKitWebView* view, FailurePanel& panel,
                                           Options options) {
    auto load = std::make_shared<PageLoad>(view, panel, std::move(options));
    auto* self = load.get();
    auto& c = load->connections_;
    c.push_back(
        connectSignal<&PageLoad::onNetworkChanged>(self->monitor_.get(), "network-changed", self));
    c.push_back(
        connectSignal<&PageLoad::onProgress>(view, "notify::estimated-load-progress", self));
    c.push_back(connectSignal<&PageLoad::onLoadChanged>(view, "load-changed", self));
    c.push_back(connectSignal<&PageLoad::onLoadFailed>(view, "load-failed", self));
    c.push_back(connectSignal<&PageLoad::onTlsErrors>(view, "load-failed-with-tls-errors", self));
    return load;
}

PageLoad::PageLoad(WebKitWebView* view, FailurePanel& panel, Options options)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), panel_(panel), options_(std::move(options)) {
    monitor_ = GObjectPtr<GNetworkMonitor>::ref(options_.monitor ? options_.monitor
                                                                 : g_network_monitor_get_default());
    online_ = g_network_monitor_get_network_available(monitor_.get());
}

PageLoad::~PageLoad() {
    connections_.clear();
}

void PageLoad::load() {
    panel_.remove();
    if (options_.starting)
        options_.starting();
    auto request =
        GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(options_.startUrl.c_str()));
    webkit_web_view_load_request(view_.get(), request.get());
}

void PageLoad::retry() {
    retries_ = 0;
    load();
}

void PageLoad::reload() {
    retries_ = 0;
    panel_.remove();
    webkit_web_view_reload_bypass_cache(view_.get());
}

void PageLoad::close() {
    closing_ = true;
}

std::string PageLoad::browserAddress() const {
    return std::string(
        LoadFailure::browserAddress(shownUri(view_.get()), failed_, requested_, options_.startUrl));
}

void PageLoad::noteProgress() {
    lastProgress_ = std::chrono::steady_clock::now();
}

void PageLoad::watchProgress(unsigned delayMs) {
    // WebKit offers no time-out per request: a main-frame load, whoever
    // started it, is given up when it has not moved for the request's
    // time-out, before the server answers and after (a body that stalls).
    if (watching_)
        return;
    watching_ = true;
    postDelayed(delayMs, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->checkProgress();
    });
}

void PageLoad::checkProgress() {
    watching_ = false;
    if (!loading_ || closing_)
        return;
    using std::chrono::milliseconds;
    const auto still =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - lastProgress_);
    const auto limit = milliseconds(options_.timeoutMs);
    if (still < limit) {
        watchProgress(static_cast<unsigned>((limit - still).count()));
        return;
    }
    loading_ = false;
    failed_ = true;
    webkit_web_view_stop_loading(view_.get());
    const char* stalled = webkit_web_view_get_uri(view_.get());
    fail(stalled ? stalled : "", UrlError::TimedOut);
}

void PageLoad::fail(const std::string& uri, UrlError::Code raw) {
    failedUri_ = uri;
    failed_ = true;
    loading_ = false;
    const auto code =
        UrlError::classify(raw, g_network_monitor_get_network_available(monitor_.get()));
    const auto decision = LoadFailure::decide(code, retries_);
    if (decision.action != LoadFailure::Action::Ignore)
        shownFailure_ = code;
    switch (decision.action) {
    case LoadFailure::Action::Ignore:
        return;
    case LoadFailure::Action::Retry:
        ++retries_;
        panel_.show({}, true);
        // Never cancelled: a refresh in between does not stop it.
        postDelayed(decision.delayMs, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->load();
        });
        return;
    case LoadFailure::Action::Final:
        // Under the texts, the page it was, as the bar says it.
        panel_.show(
            std::string(decision.message), false,
            PageAddress::shortUrl(LoadFailure::panelAddress(failedUri_, options_.startUrl)));
        return;
    }
}

void PageLoad::onNetworkChanged(gboolean available) {
    // The monitor tells many small changes; only coming back on line counts,
    // and it reloads once. A retry already waiting still comes.
    const bool back = available && !online_;
    online_ = available;
    if (back && !closing_ && panel_.widget() && LoadFailure::reloadsWhenOnline(shownFailure_))
        load();
}

void PageLoad::onProgress(GParamSpec*) {
    noteProgress();
}

void PageLoad::onLoadChanged(WebKitLoadEvent event) {
    noteProgress();
    switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED: {
        const char* uri = webkit_web_view_get_uri(view_.get());
        requested_ = uri ? uri : "";
        if (event == WEBKIT_LOAD_REDIRECTED)
            break;
        failed_ = false;
        loading_ = true;
        watchProgress(options_.timeoutMs);
        break;
    }
    case WEBKIT_LOAD_COMMITTED:
        // The engine reports no failure for a load it will not make (a
        // blocked port): it shows an empty page in its place.
        if (LoadFailure::refused(shownUri(view_.get()), requested_))
            fail(requested_, UrlError::Other);
        break;
    case WEBKIT_LOAD_FINISHED:
        loading_ = false;
        break;
    default:
        break;
    }
}

gboolean PageLoad::onLoadFailed(WebKitLoadEvent, const char* uri, GError* error) {
    // A navigation that became a download leaves the page it started from
    // as it was; only a first load that never showed anything has failed.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
        webkit_back_forward_list_get_current_item(
            webkit_web_view_get_back_forward_list(view_.get())))
        return TRUE;
    fail(uri ? uri : "", UrlError::classify(error));
    return TRUE;
}

gboolean PageLoad::onTlsErrors(const char* uri, GTlsCertificate*, GTlsCertificateFlags) {
    // The load has failed and stays failed: no exception is ever made.
    if (options_.untrusted)
        options_.untrusted();
    fail(uri ? uri : "", UrlError::CertificateUntrusted);
    return TRUE;
}

} // namespace korvel
