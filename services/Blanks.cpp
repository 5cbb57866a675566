#include "services/Blanks.h"

#include "credentials/Utf8.h"

namespace korvel {

bool Blanks::isBlank(gunichar c) {
    return g_unichar_isspace(c) || c == 0x85;
}

std::string_view Blanks::trim(std::string_view text) {
    if (!Utf8::valid(text))
        return text;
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
