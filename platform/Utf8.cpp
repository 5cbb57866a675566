#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvel {

Utf8::Sequence Utf8::next(std::string_view rest) {
    const auto* s = reinterpret_cast<const unsigned char*>(rest.data());
    const unsigned char c = s[0];
    if (c < 0x80)
        return {1, true};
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
        return {1, false};
    }
    if (rest.size() < 2 || s[1] < low || s[1] > high)
        return {1, false};
    // The byte that breaks a sequence is not counted, so it is read again as a start: E4 BD 41
    // gives {2, false}, and the next call gives "A".
    for (size_t k = 2; k < length; ++k)
        if (k >= rest.size() || (s[k] & 0xC0) != 0x80)
            return {k, false};
    return {length, true};
}

namespace {

bool asciiWord(const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080ull) == 0;
}

} // namespace

bool Utf8::valid(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Eight ASCII bytes at a time: answers of megabytes are mostly ASCII.
        if (i + 8 <= bytes.size() && asciiWord(bytes.data() + i)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto sequence = next(bytes.substr(i));
        if (!sequence.ok)
            return false;
        i += sequence.length;
    }
    return true;
}

namespace {

// Copies the character at the front of `rest`, or one U+FFFD for the part
// that is not one; gives how many bytes of `rest` that took.
size_t copyNext(std::string& out, std::string_view rest) {
    const auto sequence = Utf8::next(rest);
    if (sequence.ok)
        out.append(rest.substr(0, sequence.length));
    else
        out += Utf8::kReplacement;
    return sequence.length;
}

} // namespace

std::string Utf8::wellFormed(std::string_view bytes) {
    std::string out;
    // Only a first guess at the size, as one bad byte grows into the three of U+FFFD.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        i += copyNext(out, bytes.substr(i));
    return out;
}

size_t Utf8::edgeBefore(std::string_view text, size_t at) {
    at = std::min(at, text.size());
    // A sequence is at most four bytes: its start is at most three back.
    for (size_t back = 1; back <= 3 && back <= at; ++back) {
        if ((static_cast<unsigned char>(text[at - back]) & 0xC0) != 0x80)
            return next(text.substr(at - back)).length > back ? at - back : at;
    }
    return at;
}

size_t Utf8::utf16Length(std::string_view text) {
    // One unit for each character's first byte, two for a four-byte one.
    size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    }
    return units;
}

std::string Utf8::excerpt(std::string_view text, size_t maxCharacters, size_t maxLines) {
    size_t at = 0, characters = 0, lines = 1;
    std::string out;
    while (at < text.size() && characters < maxCharacters) {
        // The line feed that would open one line too many is left uncopied, so `at` stays short of
        // the end: with maxLines 1, "a\nb" gives "a…".
        if (text[at] == '\n' && ++lines > maxLines)
            break;
        at += copyNext(out, text.substr(at));
        ++characters;
    }
    // A text that ends exactly at a limit was read whole and gets no mark.
    if (at == text.size())
        return out;
    // Blanks before the mark say nothing.
    while (!out.empty() && (out.back() == ' ' || (out.back() >= '\t' && out.back() <= '\r')))
        out.pop_back();
    return out + "\u2026";
}

} // namespace korvel
