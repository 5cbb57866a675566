#include "net/JsonText.h"

#include <array>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvel {
namespace {

// Bytes that end a plain run: control characters, '"', '\\' and every byte
// of a multi-byte character.
inline bool plain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// How many bytes from `at` are plain, looked at 16 at a time where the
// processor allows.
size_t plainRun(const unsigned char* at, size_t left) {
    size_t n = 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (n + 16 <= left) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + n));
        // Signed: bytes from 0x80 up compare below 0x20 too.
        const __m128i stop =
            _mm_or_si128(_mm_cmplt_epi8(v, space),
                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const int mask = _mm_movemask_epi8(stop);
        if (mask != 0)
            return n + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        n += 16;
    }
#endif
    while (n < left && plain(at[n]))
        ++n;
    return n;
}

inline bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the UTF-8 character at `at`: 0 when it is invalid, or when
// it is cut off at `left` bytes (`cut` then says so).
size_t characterLength(const unsigned char* at, size_t left, bool& cut) {
    const unsigned char lead = at[0];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong below
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF above
    } else {
        return 0;
    }
    cut = false;
    for (size_t i = 1; i < length; ++i) {
        if (i >= left) {
            cut = true;
            return 0;
        }
        const unsigned char c = at[i];
        if (i == 1 ? (c < low || c > high) : !continuation(c))
            return 0;
    }
    return length;
}

constexpr char kHex[] = "0123456789abcdef";

void appendUnit(std::string& out, uint32_t unit) {
    const char escaped[] = {'\\',
                            'u',
                            kHex[(unit >> 12) & 0xF],
                            kHex[(unit >> 8) & 0xF],
                            kHex[(unit >> 4) & 0xF],
                            kHex[unit & 0xF]};
    out.append(escaped, sizeof escaped);
}

// A valid character of `length` bytes as \uxxxx, or as a surrogate pair.
void appendCodePoint(std::string& out, const unsigned char* at, size_t length) {
    uint32_t code = at[0] & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (at[i] & 0x3F);
    if (code < 0x10000) {
        appendUnit(out, code);
        return;
    }
    code -= 0x10000;
    appendUnit(out, 0xD800 | (code >> 10));
    appendUnit(out, 0xDC00 | (code & 0x3FF));
}

// The escape of each ASCII byte that needs one, padded to six bytes so that
// every copy has the same size.
struct Escape {
    char text[6];
    unsigned char size;
};

constexpr std::array<Escape, 0x80> escapes() {
    std::array<Escape, 0x80> table{};
    for (unsigned c = 0; c < 0x20; ++c)
        table[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
    table['\b'] = {{'\\', 'b'}, 2};
    table['\f'] = {{'\\', 'f'}, 2};
    table['\n'] = {{'\\', 'n'}, 2};
    table['\r'] = {{'\\', 'r'}, 2};
    table['\t'] = {{'\\', 't'}, 2};
    table['"'] = {{'\\', '"'}, 2};
    table['\\'] = {{'\\', '\\'}, 2};
    return table;
}

constexpr auto kEscapes = escapes();

// Writes the escapes of the ASCII bytes from `i` on that need one, as many
// as follow each other, with one append per batch.
size_t appendEscapes(std::string& out, const unsigned char* at, size_t i, size_t size) {
    char batch[6 * 64];
    size_t used = 0;
    while (i < size && at[i] < 0x80 && !plain(at[i]) && used + 6 <= sizeof batch) {
        const Escape& escape = kEscapes[at[i++]];
        std::memcpy(batch + used, escape.text, 6);
        used += escape.size;
    }
    out.append(batch, used);
    return i;
}

} // namespace

JsonText::Scan JsonText::append(std::string& out, std::string_view text, bool more, bool ascii) {
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        // A run of plain bytes and whole multi-byte characters is copied at
        // once; only escapes and the end of the input break it.
        const size_t start = i;
        size_t length = 0; // of the character that ended the run, when one did
        for (;;) {
            i += plainRun(at + i, size - i);
            if (i >= size || at[i] < 0x80)
                break;
            bool cut = false;
            length = characterLength(at + i, size - i, cut);
            if (length == 0) {
                out.append(text.data() + start, i - start);
                return {i, cut && more};
            }
            if (ascii)
                break;
            i += length;
        }
        out.append(text.data() + start, i - start);
        if (i >= size)
            break;
        if (at[i] < 0x80) {
            i = appendEscapes(out, at, i, size);
        } else {
            // Checked in the run: a whole, valid character.
            appendCodePoint(out, at + i, length);
            i += length;
        }
    }
    return {i, true};
}

bool JsonText::asciiPays(std::string_view text) {
    // Lead bytes count the characters past U+007F; those of two bytes may
    // still fit in one byte each in the engine, which this guess ignores.
    size_t leads = 0, plainBytes = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        leads += byte >= 0xC0;
        plainBytes += byte < 0x80;
    }
    // Two bytes for every character as they are, against one for every
    // ASCII byte plus six for every escape: escapes win while 4 x leads <
    // ASCII bytes.
    return leads > 0 && 4 * leads < plainBytes;
}

bool JsonText::appendWhole(std::string& out, std::string_view text) {
    const size_t before = out.size();
    const auto scan = append(out, text);
    if (scan.valid && scan.used == text.size())
        return true;
    out.resize(before);
    return false;
}

} // namespace korvel
