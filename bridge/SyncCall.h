#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A synchronous call as the page frames it: "kvl:" + name, then each
// argument after a U+0001 separator.
struct SyncCall {
    std::string name;
    std::vector<std::string> args;

    // Empty when the text lacks the prefix. Empty pieces stay pieces.
    static std::optional<SyncCall> parse(std::string_view text);
};

} // namespace korvel
