#include "platform/JsLiteral.h"

#include "platform/Utf8.h"

#include <cstdio>

namespace korvel {

std::string jsLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            char esc[7];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line inside older script grammars.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            const auto sequence = Utf8::next(text.substr(i));
            // The engine reads the script as UTF-8, and a stray byte would
            // spoil all of it: it is written as U+FFFD instead.
            if (sequence.ok)
                out.append(text.substr(i, sequence.length));
            else
                out += "\\ufffd";
            i += sequence.length - 1;
        }
    }
    out += '"';
    return out;
}

} // namespace korvel
