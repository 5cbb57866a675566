/*
 * Decodes the text of a synchronous call and encodes the answer. A call is a prefix, the
 * capability, then the name and arguments separated by \x01; escaping keeps NUL, \x01 and \x10
 * inside a piece from being taken for framing. Parsing splits first and unescapes each piece
 * afterwards, so an escaped separator never splits an argument.
 */
#include "bridge/SyncCall.h"

#include "bridge/Capability.h"
#include "platform/Utf8.h"

namespace korvel {
namespace {

constexpr char kEscape = '\x10';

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
    // The explicit length 3 is needed because the set begins with NUL and would otherwise be read
    // as empty.
    if (piece.find_first_of(std::string_view("\0\x01\x10", 3)) == std::string_view::npos)
        return std::string(piece);
    std::string out;
    out.reserve(piece.size() + 8);
    for (const char c : piece) {
        if (c == '\0') {
            out += kEscape;
            out += '0';
        } else if (c == '\x01') {
            out += kEscape;
            out += '1';
        } else if (c == kEscape) {
            out += kEscape;
            out += kEscape;
        } else {
            out += c;
        }
    }
    return out;
}

std::string SyncCall::answer(std::string_view text) {
    return escape(Utf8::valid(text) ? text : Utf8::wellFormed(text));
}

} // namespace korvel
