#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A synchronous call as the page frames it: "kvl:" + name, then each
// argument after a U+0001 separator. The engine passes the text on
// NUL-terminated, so the page script writes NUL as DLE "0" and DLE as
// DLE DLE inside each piece; parse() undoes that.
struct SyncCall {
    std::string name;
    std::vector<std::string> args;

    // Empty when the text lacks the prefix. Empty pieces stay pieces.
    static std::optional<SyncCall> parse(std::string_view text);

    // The inverse of the page script's escaping of one piece. A DLE that
    // starts no known escape is kept as it is.
    static std::string unescape(std::string_view piece);
    // The same escaping for an answer on its way back, which the engine
    // also takes NUL-terminated; the page script undoes it.
    static std::string escape(std::string_view answer);
};

} // namespace korvel
