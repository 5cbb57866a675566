/*
 * Sorts each address by its scheme into dropped, opened at once or asked about. A question takes
 * two asynchronous steps, the handler lookup and the user's answer, and asking_ stays set across
 * both. Each step holds only a weak pointer, so the object must be owned by a shared_ptr:
 * otherwise the lock fails and asking_ is never cleared.
 */
#include "webpage/HandOff.h"

#include "platform/GObjectPtr.h"
#include "platform/Trace.h"
#include "platform/UriScheme.h"
#include "platform/Utf8.h"
#include "shellkit/PageSheets.h"
#include "webpage/HandOffRule.h"

#include <gio/gio.h>

namespace korvel {
namespace {

// The list belongs to GVfs and ends with a null pointer. The scheme is copied because the
// comparison needs a terminated string.
bool readsFiles(std::string_view scheme) {
    const std::string wanted(scheme);
    const auto* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes)
        if (g_ascii_strcasecmp(*schemes, wanted.c_str()) == 0)
            return true;
    return false;
}

} // namespace

HandOff::HandOff(PageSheets& sheets, Open open, bool webLeaves)
    : sheets_(sheets), open_(std::move(open)), webLeaves_(webLeaves) {}

void HandOff::request(const std::string& uri, bool atOnce) {
    const auto scheme = UriScheme::of(uri);
    const auto kind = HandOffRule::classify(scheme, readsFiles(scheme));
    // Tested before atOnce, so even a click cannot hand over a scheme of the Never kind.
    if (kind == HandOffRule::Kind::Never || (kind == HandOffRule::Kind::Web && !webLeaves_)) {
        Trace::dropped("navigation", uri, "that never leaves");
        return;
    }
    // Comes before the asking_ test: a click still goes through while a question is open.
    if (atOnce) {
        open_(uri);
        return;
    }
    if (asking_) {
        // A flood: one question is enough.
        Trace::dropped("navigation", uri, "while a hand-off question is open");
        return;
    }
    // Set before the lookup starts, so requests made during it are dropped too.
    asking_ = true;
    // The system's handler is looked up off the main loop (it reads the
    // desktop's application files); the question names it.
    struct Lookup {
        std::weak_ptr<HandOff> self;
        std::string uri;
    };
    g_app_info_get_default_for_uri_scheme_async(
        std::string(scheme).c_str(), nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes the allocation back, freeing it on every path, even when the HandOff has gone.
            const std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
            auto app = GObjectPtr<GAppInfo>::adopt(
                g_app_info_get_default_for_uri_scheme_finish(result, nullptr));
            if (auto self = lookup->self.lock())
                self->ask(lookup->uri, app ? g_app_info_get_display_name(app.get()) : "");
        },
        new Lookup{weak_from_this(), uri});
}

void HandOff::ask(const std::string& uri, const std::string& application) {
    PageSheets::Question question;
    // Only the text shown is shortened; the answer below opens the full address.
    question.message = HandOffRule::question(application) + "\n" +
                       Utf8::excerpt(uri, HandOffRule::kShownCharacters, 1);
    // The order fixes the indices used below: 0 cancels, 1 opens.
    question.labels = {std::string(HandOffRule::kCancel), std::string(HandOffRule::kOpen)};
    question.dismissal = 0;
    // The safe answer is the one Return gives.
    question.preferred = 0;
    question.suggested = PageSheets::kNone;
    question.answer = [weak = weak_from_this(), uri](size_t choice) {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared for either choice, and before open_ runs, so that a new request can ask again.
        self->asking_ = false;
        if (choice == 1)
            self->open_(uri);
    };
    sheets_.ask(std::move(question));
}

} // namespace korvel
