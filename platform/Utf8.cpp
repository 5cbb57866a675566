#include "platform/Utf8.h"

#include "platform/GObjectPtr.h"

#include <glib.h>

#include <algorithm>

namespace korvel {

bool Utf8::valid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

std::string Utf8::excerpt(std::string_view text, size_t maxCharacters, size_t maxLines) {
    // A character takes at most four bytes: what lies beyond cannot show.
    const size_t window = std::min(text.size(), maxCharacters * 4 + 4);
    const GCharPtr clean(g_utf8_make_valid(text.data(), static_cast<gssize>(window)));
    const char* start = clean.get();
    const char* at = start;
    size_t characters = 0, lines = 1;
    while (*at && characters < maxCharacters) {
        if (*at == '\n' && ++lines > maxLines)
            break;
        at = g_utf8_next_char(at);
        ++characters;
    }
    std::string out(start, static_cast<size_t>(at - start));
    if (*at == '\0' && window == text.size())
        return out;
    // Blanks before the mark say nothing.
    while (!out.empty() && g_ascii_isspace(out.back()))
        out.pop_back();
    return out + "\u2026";
}

} // namespace korvel
