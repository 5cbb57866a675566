#include "webpage/PageAddress.h"

#include "platform/GObjectPtr.h"
#include "platform/Utf8.h"
#include "services/Blanks.h"

namespace korvel {
namespace {

GUriPtr parse(std::string_view url) {
    if (url.find('\0') != std::string_view::npos)
        return nullptr;
    return GUriPtr(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

// Code points that continue the character before them rather than start
// one of their own: combining marks (variation selectors among them),
// joiners and what a joiner binds, skin tones, tags, and the second half of
// a flag or of CR LF.
bool continuesCharacter(gunichar c, gunichar previous, bool previousStartedFlag) {
    if (g_unichar_ismark(c) || c == 0x200D || previous == 0x200D)
        return true;
    if ((c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    const bool regional = c >= 0x1F1E6 && c <= 0x1F1FF;
    if (regional && previousStartedFlag)
        return true;
    return c == '\n' && previous == '\r';
}

// The first `limit` user-perceived characters of valid UTF-8 text, and
// whether anything was left over.
std::pair<std::string, bool> leading(const std::string& text, size_t limit) {
    size_t count = 0;
    gunichar previous = 0;
    bool openFlag = false; // the previous character is a lone regional indicator
    // By position: a NUL is a character here, and what follows it counts too.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const bool continues = p != begin && continuesCharacter(c, previous, openFlag);
        const bool regional = c >= 0x1F1E6 && c <= 0x1F1FF;
        if (!continues) {
            if (count == limit)
                return {text.substr(0, static_cast<size_t>(p - begin)), true};
            ++count;
        }
        openFlag = regional && !(continues && openFlag);
        previous = c;
    }
    return {text, false};
}

std::string decoded(const std::string& text) {
    // The whole text, NUL bytes and what follows them included; a text with
    // a NUL stays as it is.
    GCharPtr out(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    if (!out || !Utf8::valid(out.get()))
        return text;
    return out.get();
}

} // namespace

std::optional<std::string> PageAddress::check(std::string_view text) {
    const auto url = Blanks::trim(text);
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return std::nullopt;
    if (!parse(url))
        return std::nullopt;
    return std::string(url);
}

std::string PageAddress::title(std::string_view title, std::string_view url) {
    // The page's text is bounded before any label lays it out.
    if (!title.empty())
        return Utf8::excerpt(title, kMaxTitleCharacters, 1);
    const auto uri = parse(url);
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    return host && *host ? std::string(host) : std::string("网页");
}

std::string PageAddress::fragment(std::string_view url) {
    const auto uri = parse(url);
    const char* fragment = uri ? g_uri_get_fragment(uri.get()) : nullptr;
    return fragment ? std::string(fragment) : std::string();
}

std::string PageAddress::shortUrl(std::optional<std::string_view> text) {
    if (!text)
        return {};
    std::string_view t = Blanks::trim(*text);
    if (t.empty())
        return {};
    t = t.substr(0, t.find('#'));
    t = t.substr(0, t.find('?'));
    if (t.starts_with("https://"))
        t.remove_prefix(8);
    else if (t.starts_with("http://"))
        t.remove_prefix(7);
    if (t.starts_with("www."))
        t.remove_prefix(4);
    while (t.ends_with('/'))
        t.remove_suffix(1);
    std::string out = decoded(std::string(t));
    // Not GLib's validator, which stops at a NUL: the text would then be cut
    // by bytes, inside a character.
    if (!Utf8::valid(out)) {
        // Not text at all: count bytes.
        return out.size() <= kShortLimit ? out : out.substr(0, kShortLimit) + "…";
    }
    auto [head, cut] = leading(out, kShortLimit);
    return cut ? head + "…" : head;
}

} // namespace korvel
