// The script literal writer: every output is one double-quoted literal that
// a script engine reads back as the input, in any script context. Checked
// with a reader of the literal grammar written here, not with an engine.

#include "FuzzSupport.h"
#include "platform/JsLiteral.h"
#include "platform/Utf8.h"

using namespace korvel;
using namespace korvel::fuzz;

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// `count` hex digits at `at`, or -1.
long hexNumber(std::string_view s, size_t at, size_t count) {
    if (s.size() - at < count)
        return -1;
    long value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = hexDigit(s[at + i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// The string value of `source` when it is exactly one double-quoted string
// literal, as UTF-8; nothing when it is not one, or when it holds a line
// terminator as it is (which older grammars, and some contexts, refuse) or
// a lone surrogate (which UTF-8 cannot carry). The source is UTF-8 text.
std::optional<std::string> readLiteral(std::string_view source) {
    const auto points = codePoints(source);
    if (!points || points->size() < 2 || points->front() != '"' || points->back() != '"')
        return std::nullopt;
    std::string body;
    for (size_t i = 1; i + 1 < points->size(); ++i)
        appendUtf8(body, (*points)[i]);

    std::u16string units;
    const auto unit = [&](char32_t c) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    };
    for (size_t i = 0; i < body.size();) {
        char32_t c = 0;
        const size_t length = sequenceAt(body, i, &c);
        if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == '"')
            return std::nullopt; // a raw line end, or the literal ending early
        if (c != '\\') {
            unit(c);
            i += length;
            continue;
        }
        if (++i == body.size())
            return std::nullopt;
        const char e = body[i++];
        switch (e) {
        case 'b':
            unit('\b');
            break;
        case 'f':
            unit('\f');
            break;
        case 'n':
            unit('\n');
            break;
        case 'r':
            unit('\r');
            break;
        case 't':
            unit('\t');
            break;
        case 'v':
            unit('\v');
            break;
        case '0':
            if (i < body.size() && body[i] >= '0' && body[i] <= '9')
                return std::nullopt; // an octal escape: not in strict code
            unit(0);
            break;
        case 'x': {
            const long v = hexNumber(body, i, 2);
            if (v < 0)
                return std::nullopt;
            unit(static_cast<char32_t>(v));
            i += 2;
            break;
        }
        case 'u': {
            if (i < body.size() && body[i] == '{') {
                const auto close = body.find('}', i);
                if (close == std::string::npos || close == i + 1 || close - i > 7)
                    return std::nullopt;
                const long v = hexNumber(body, i + 1, close - i - 1);
                if (v < 0 || v > 0x10FFFF)
                    return std::nullopt;
                unit(static_cast<char32_t>(v));
                i = close + 1;
            } else {
                const long v = hexNumber(body, i, 4);
                if (v < 0)
                    return std::nullopt;
                units += static_cast<char16_t>(v);
                i += 4;
            }
            break;
        }
        default:
            // A backslash before a line end continues the line: the writer
            // never needs it, and a raw line end is refused above anyway.
            if (e == '\n' || e == '\r' || (e >= '1' && e <= '9'))
                return std::nullopt;
            {
                // Any other character stands for itself.
                --i;
                const size_t length2 = sequenceAt(body, i, &c);
                if (c == 0x2028 || c == 0x2029)
                    return std::nullopt;
                unit(c);
                i += length2;
            }
        }
    }
    // The string's UTF-16 units as UTF-8.
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, c);
    }
    return out;
}

// What JsLiteral.h says the text stands for: itself when it is UTF-8, and
// U+FFFD for each stray byte or cut character.
std::string meant(std::string_view text) {
    return Utf8::wellFormed(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = fuzz::text(data, size);
    const auto literal = jsLiteral(input);
    // Valid script text: UTF-8, and no NUL, as scripts are passed on
    // NUL-terminated.
    FUZZ_CHECK(isUtf8(literal));
    FUZZ_CHECK(literal.find('\0') == std::string::npos);
    const auto value = readLiteral(literal);
    FUZZ_CHECK(value.has_value());
    FUZZ_CHECK(*value == meant(input));
    // Text that is UTF-8 is written the same way whatever its bytes were.
    FUZZ_CHECK(readLiteral(jsLiteral(*value)) == value);
    return 0;
}
