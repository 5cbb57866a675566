/*
 * Walks the bytes one character at a time: the lead byte fixes the length and the range of the
 * second byte, and the first sequence that breaks them ends the walk with false. Empty input is
 * valid.
 */
#include "credentials/Utf8.h"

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
            // A continuation byte with no lead before it, or a byte that starts no valid
            // character: 0xC0, 0xC1, 0xF5 and up.
            return false;
        }
        // The length test comes first, so a character cut off at the end is refused before any
        // read past it. E0 80 80 fails here, as 0x80 < 0xA0.
        if (n - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace korvel
