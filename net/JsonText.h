#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel {

// Writes text as the inside of a JSON string in one pass that also checks
// it is UTF-8 (as TextDecoder::isUtf8 does: NUL counts, overlong forms,
// surrogates and code points past U+10FFFF do not). The escapes are the
// ones nlohmann's writer makes: \" \\ \b \f \n \r \t, \u00xx for the other
// control characters, everything else as it is; or, in ASCII style, every
// character past U+007F as \uxxxx too (a pair of them past U+FFFF), which
// nlohmann writes with ensure_ascii. Both read back as the same string.
class JsonText {
  public:
    struct Scan {
        size_t used = 0;   // bytes of the input written out
        bool valid = true; // false: the input is not UTF-8 from `used` on
    };

    // Appends the escaped form of `text` to `out`. With `more`, a character
    // cut off at the end is left unwritten (and not yet judged) for the
    // next piece to complete; without, it makes the text invalid. Output
    // for bytes before `used` stays in `out` either way.
    static Scan append(std::string& out, std::string_view text, bool more = false,
                       bool ascii = false);

    // Whether the ASCII style makes `text` cheaper to hand to the web engine:
    // a text with any character past U+00FF goes to the engine as two bytes
    // per character, an ASCII one as one byte per character, so the six
    // bytes of an escape pay off while such characters are few. A guess
    // from counting bytes; the text need not be UTF-8.
    static bool asciiPays(std::string_view text);

    // The whole of `text`, escaped; false (and `out` as it was) when `text`
    // is not UTF-8.
    static bool appendWhole(std::string& out, std::string_view text);
};

} // namespace korvel
