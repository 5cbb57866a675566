#include "bridge/SyncCall.h"

#include "bridge/Capability.h"
#include "platform/Utf8.h"

#include <cstdint>
#include <cstring>

namespace korvel {
namespace {

constexpr char kEscape = '\x10';

constexpr bool escaped(char c) {
    return c == '\0' || c == '\x01' || c == kEscape;
}

// Where the first byte to escape is, or size(): one pass over the text, eight
// bytes at a time, since an answer can be megabytes of text with none in it.
// Only a word holding a byte below 0x11 (tab and newline included) is looked
// at byte by byte.
size_t firstEscaped(std::string_view text) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (((word - ones * 0x11) & ~word & highs) == 0)
            continue;
        for (size_t j = i; j < i + 8; ++j)
            if (escaped(text[j]))
                return j;
    }
    for (; i < text.size(); ++i)
        if (escaped(text[i]))
            return i;
    return text.size();
}

// How much of the start of `text` is plain ASCII with nothing to escape,
// in whole words: every byte from 0x11 to 0x7F. One pass, four words at a
// time; a byte below 0x11 or from 0x80 up sets its word's high bit in
// `(word - 0x11...) | word`.
size_t plainStart(std::string_view text) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    constexpr uint64_t low = ones * 0x11;
    const char* data = text.data();
    size_t i = 0;
    for (; i + 32 <= text.size(); i += 32) {
        uint64_t w[4];
        std::memcpy(w, data + i, sizeof w);
        if ((((w[0] - low) | w[0]) | ((w[1] - low) | w[1]) | ((w[2] - low) | w[2]) |
             ((w[3] - low) | w[3])) &
            highs)
            break;
    }
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (((word - low) | word) & highs)
            break;
    }
    return i;
}

} // namespace

std::optional<SyncCall> SyncCall::parse(std::string_view text, std::string_view capability) {
    constexpr std::string_view prefix = "kvl:";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    // substr stops at the end of a short text, and the length check in Capability::same then
    // refuses it.
    if (!Capability::same(text.substr(0, capability.size()), capability))
        return std::nullopt;
    text.remove_prefix(capability.size());

    // After the capability, "cookie\x01a\x01b" gives the name "cookie" and the arguments "a" and
    // "b". At least one piece is always pushed, so front() below is valid; with nothing after the
    // capability the name is empty.
    std::vector<std::string> pieces;
    for (;;) {
        const auto sep = text.find('\x01');
        pieces.push_back(unescape(text.substr(0, sep)));
        if (sep == std::string_view::npos)
            break;
        text.remove_prefix(sep + 1);
    }
    SyncCall call;
    call.name = std::move(pieces.front());
    call.args.assign(std::make_move_iterator(pieces.begin() + 1),
                     std::make_move_iterator(pieces.end()));
    return call;
}

std::string SyncCall::unescape(std::string_view piece) {
    if (piece.find(kEscape) == std::string_view::npos)
        return std::string(piece);
    std::string out;
    out.reserve(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        // At the last byte `next` is NUL, which matches no escape, so a trailing \x10 is kept as
        // it stands, as is one before any other character.
        const char next = i + 1 < piece.size() ? piece[i + 1] : '\0';
        if (c == kEscape && (next == '0' || next == '1' || next == kEscape)) {
            out += next == '0' ? '\0' : next == '1' ? '\x01' : kEscape;
            // Skips the second byte of the pair: \x10 \x10 1 becomes \x10 followed by a plain "1",
            // not \x10 and \x01.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string SyncCall::escape(std::string_view piece) {
    size_t next = firstEscaped(piece);
    if (next == piece.size())
        return std::string(piece);
    std::string out;
    out.reserve(piece.size() + 8);
    while (next < piece.size()) {
        out.append(piece.data(), next);
        const char c = piece[next];
        out += kEscape;
        out += c == '\0' ? '0' : c == '\x01' ? '1' : kEscape;
        piece.remove_prefix(next + 1);
        next = firstEscaped(piece);
    }
    out.append(piece);
    return out;
}

std::string SyncCall::answer(std::string text) {
    // The plain ASCII start is whole characters with nothing to escape: only
    // the rest is checked (a cipher's base64 is all of it).
    const std::string_view rest = std::string_view(text).substr(plainStart(text));
    if (rest.empty())
        return text;
    if (!Utf8::valid(rest))
        return escape(Utf8::wellFormed(text));
    // Most answers have nothing to escape: they go on as they are, uncopied.
    if (firstEscaped(rest) == rest.size())
        return text;
    return escape(text);
}

} // namespace korvel
