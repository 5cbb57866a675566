/*
 * Decides whether text may be shared as a file and makes file names fit for use. `check` refuses
 * bad input with an answer text, then has `finalName` add the extension and `nameAllowed` judge
 * the result. `safeName` repairs a name instead of refusing it, using the same character rule and
 * length limit.
 */
#include "services/ShareRules.h"

#include "platform/Utf8.h"
#include "services/Blanks.h"

#include "platform/GObjectPtr.h"

#include <glib.h>

#include <algorithm>
#include <vector>

namespace korvel {
namespace {

// A word character in the Unicode sense (letters, marks, decimal digits,
// connector punctuation such as "_"), or one of the few others allowed.
bool nameCharacter(gunichar c) {
    if (c == '.' || c == '-' || (c >= 0x4E00 && c <= 0x9FA5))
        return true;
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

} // namespace

ShareRules::Result ShareRules::check(std::string_view name, std::string_view text, bool hostReady) {
    if (text.empty())
        return {false, {}, "fail: 没有内容"};
    // Exactly 4194304 bytes still pass; one more is refused.
    if (text.size() > kMaxBytes)
        return {false, {}, "fail: 内容太大"};
    if (!hostReady)
        return {false, {}, "fail: 界面还没准备好"};
    // The name is judged with its extension on, so one that gets ".ics" added has 76 of the 80
    // characters for itself.
    std::string fileName = finalName(name);
    if (!nameAllowed(fileName))
        return {false, {}, "fail: 文件名不合适"};
    return {true, std::move(fileName), {}};
}

std::string ShareRules::finalName(std::string_view name) {
    std::string out(Blanks::trim(name));
    if (!out.ends_with(kExtension))
        out += kExtension;
    return out;
}

bool ShareRules::nameAllowed(std::string_view name) {
    // The UTF-8 check has to come first, since the loop below steps by lead bytes.
    if (name.empty() || !Utf8::valid(name))
        return false;
    size_t count = 0;
    const char* const end = name.data() + name.size();
    for (const char* p = name.data(); p < end; p = g_utf8_next_char(p)) {
        // Counts characters, not bytes: 80 ideographs of three bytes each pass at 240 bytes.
        if (++count > kMaxNameCharacters || !nameCharacter(g_utf8_get_char(p)))
            return false;
    }
    return true;
}

std::string ShareRules::safeName(std::string_view name, std::string_view fallback) {
    // Invalid bytes come back as U+FFFD, which is no name character and so turns into "_" below.
    const GCharPtr clean(g_utf8_make_valid(name.data(), static_cast<gssize>(name.size())));
    std::vector<std::string> characters;
    for (const char* p = clean.get(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (!nameCharacter(c)) {
            characters.emplace_back("_");
            continue;
        }
        characters.emplace_back(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
    if (characters.size() > kMaxNameCharacters) {
        // Keep a short extension: it tells the desktop what the file is.
        size_t dot = characters.size();
        // Looks back through the last 16 characters for the nearest dot. When there is none, `dot`
        // stays at the end and the tail is empty.
        for (size_t i = characters.size(); i-- > 0 && characters.size() - i <= 16;)
            if (characters[i] == ".") {
                dot = i;
                break;
            }
        // With 100 characters ending in ".pdf", `dot` is 96 and the tail 4, so the first 76 and
        // the last 4 make 80. The tail is at most 16, so the subtraction below cannot go under
        // zero.
        const size_t tail = characters.size() - dot;
        std::vector<std::string> kept(characters.begin(),
                                      characters.begin() +
                                          static_cast<std::ptrdiff_t>(kMaxNameCharacters - tail));
        kept.insert(kept.end(), characters.begin() + static_cast<std::ptrdiff_t>(dot),
                    characters.end());
        characters = std::move(kept);
    }
    // Judged on what is kept: a long name cut down to its dots and "_" says
    // nothing either.
    const bool meaningful = std::any_of(characters.begin(), characters.end(),
                                        [](const std::string& c) { return c != "." && c != "_"; });
    // `fallback` is returned as given, without the character or length rules, so the caller must
    // pass a usable name.
    if (!meaningful)
        return std::string(fallback);
    std::string out;
    for (const auto& c : characters)
        out += c;
    return out;
}

} // namespace korvel
