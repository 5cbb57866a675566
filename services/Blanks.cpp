#include "services/Blanks.h"

#include "platform/Utf8.h"

namespace korvel {

bool Blanks::isBlank(gunichar c) {
    // GLib leaves out U+000B and U+0085, both white space in Unicode; without
    // U+000B, text that is not UTF-8 (trimmed of ASCII blanks) would lose a
    // vertical tab that text that is UTF-8 keeps.
    return g_unichar_isspace(c) || c == 0x0B || c == 0x85;
}

std::string_view Blanks::trim(std::string_view text) {
    if (!Utf8::valid(text)) {
        // Not characters: only the ASCII blanks can be told apart.
        const auto first = text.find_first_not_of(" \t\n\r\v\f");
        if (first == std::string_view::npos)
            return {};
        return text.substr(first, text.find_last_not_of(" \t\n\r\v\f") - first + 1);
    }
    // NUL is a character here, not an end: walk by position, never by C string.
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isBlank(g_utf8_get_char(begin)))
        begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* last = g_utf8_find_prev_char(begin, end);
        if (!last || !isBlank(g_utf8_get_char(last)))
            break;
        end = last;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

} // namespace korvel
