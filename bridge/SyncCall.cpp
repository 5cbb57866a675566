#include "bridge/SyncCall.h"

namespace korvel {

std::optional<SyncCall> SyncCall::parse(std::string_view text) {
    constexpr std::string_view prefix = "kvl:";
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());

    std::vector<std::string> pieces;
    for (;;) {
        const auto sep = text.find('\x01');
        pieces.emplace_back(text.substr(0, sep));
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

} // namespace korvel
