#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A synchronous call as the page frames it: "kvl:" + the bridge's
// capability + name, then each argument after a U+0001 separator. The
// engine passes the text on NUL-terminated, so the page script writes NUL
// as DLE "0", U+0001 as DLE "1" and DLE as DLE DLE inside each piece;
// parse() undoes that, so every text arrives whole.
struct SyncCall {
    std::string name;
    std::vector<std::string> args;

    // Empty when the text lacks the prefix or does not carry `capability`
    // right after it (compared in constant time). Empty pieces stay pieces.
    static std::optional<SyncCall> parse(std::string_view text, std::string_view capability = {});

    // The inverse of the page script's escaping of one piece. A DLE that
    // starts no known escape is kept as it is.
    static std::string unescape(std::string_view piece);
    // The same escaping, for a piece of a call and for an answer on its way
    // back, which the engine also takes NUL-terminated.
    static std::string escape(std::string_view piece);
    // An answer as the prompt's text: escaped, and well-formed UTF-8 (the
    // engine would turn anything else into null), U+FFFD for what is not.
    static std::string answer(std::string text);
};

} // namespace korvel
