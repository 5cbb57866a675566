#include "webpage/HandOff.h"

#include "platform/UriScheme.h"
#include "platform/Utf8.h"
#include "webpage/HandOffRule.h"
#include "webpage/PageSheets.h"

#include <gio/gio.h>

namespace korvel {
namespace {

bool readsFiles(std::string_view scheme) {
    const std::string wanted(scheme);
    const auto* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes)
        if (g_ascii_strcasecmp(*schemes, wanted.c_str()) == 0)
            return true;
    return false;
}

} // namespace

HandOff::HandOff(PageSheets& sheets, Open open) : sheets_(sheets), open_(std::move(open)) {}

void HandOff::request(const std::string& uri, bool userGesture) {
    const auto scheme = UriScheme::of(uri);
    if (HandOffRule::classify(scheme, readsFiles(scheme)) != HandOffRule::Kind::Application)
        return;
    if (userGesture) {
        open_(uri);
        return;
    }
    if (asking_)
        return; // a flood: one question is enough
    asking_ = true;
    PageSheets::Question question;
    question.message = std::string(HandOffRule::kQuestion) + "\n" +
                       Utf8::excerpt(uri, HandOffRule::kShownCharacters, 1);
    question.labels = {std::string(HandOffRule::kCancel), std::string(HandOffRule::kOpen)};
    question.dismissal = 0;
    question.preferred = 1;
    question.answer = [weak = weak_from_this(), uri](size_t choice) {
        auto self = weak.lock();
        if (!self)
            return;
        self->asking_ = false;
        if (choice == 1)
            self->open_(uri);
    };
    sheets_.ask(std::move(question));
}

} // namespace korvel
