#pragma once

// What the fuzz targets share: a check that makes a broken promise a finding,
// the input cut into a command's texts, and a UTF-8 reader of their own, so
// that no target checks the product's code with the product's code.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Says which promise broke and aborts, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void(0) : ::korvel::fuzz::fail(#condition, __FILE__, __LINE__))

namespace korvel::fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::abort();
}

inline std::string_view text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input as `count` texts separated by 0xFF bytes (which UTF-8 never uses),
// missing ones empty and the last one taking the rest, separators included.
inline std::vector<std::string_view> pieces(std::string_view input, size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const auto at = input.find('\xff');
        if (at == std::string_view::npos)
            break;
        out.push_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the byte
// there starts none: no overlong forms, no surrogates, nothing above U+10FFFF.
inline size_t sequenceAt(std::string_view s, size_t at, char32_t* codePoint = nullptr) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    size_t length;
    char32_t c;
    if (lead < 0x80) {
        length = 1, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = c;
    return length;
}

// The code points of well-formed UTF-8 (U+0000 included), or nothing.
inline std::optional<std::u32string> codePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        char32_t c = 0;
        const size_t length = sequenceAt(s, i, &c);
        if (!length)
            return std::nullopt;
        out += c;
        i += length;
    }
    return out;
}

inline bool isUtf8(std::string_view s) {
    return codePoints(s).has_value();
}

inline void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace korvel::fuzz
