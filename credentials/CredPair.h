#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The stored form of an account slot: a compact JSON object with the
// string members "u" (user name) and "p" (password).
class CredPair {
  public:
    // The text to store, or nothing when the pair cannot be written as
    // JSON (a name or password that is not UTF-8).
    static std::optional<std::string> write(std::string_view user, std::string_view pass);

    // The stored text as a pair of exactly "u" and "p", or "" unless it is
    // an object whose "u" and "p" are both non-empty strings. Reads any
    // text, however large or deeply nested, without building it in memory.
    static std::string read(std::string_view stored);
};

} // namespace korvel
