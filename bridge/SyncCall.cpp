#include "bridge/SyncCall.h"

namespace korvel {
namespace {

constexpr char kEscape = '\x10';

} // namespace

std::optional<SyncCall> SyncCall::parse(std::string_view text) {
    constexpr std::string_view prefix = "kvl:";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());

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
        if (c == kEscape && i + 1 < piece.size() &&
            (piece[i + 1] == '0' || piece[i + 1] == kEscape)) {
            out += piece[i + 1] == '0' ? '\0' : kEscape;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string SyncCall::escape(std::string_view answer) {
    if (answer.find_first_of(std::string_view("\0\x10", 2)) == std::string_view::npos)
        return std::string(answer);
    std::string out;
    out.reserve(answer.size() + 8);
    for (const char c : answer) {
        if (c == '\0') {
            out += kEscape;
            out += '0';
        } else if (c == kEscape) {
            out += kEscape;
            out += kEscape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace korvel
