#pragma once

#include <string>
#include <string_view>

namespace korvel {

// A secret made afresh for each run that only the bridge script holds, in
// its closure: a call or message that carries it was made through the
// page's own window.Android, not by a frame of another origin.
class Capability {
  public:
    // 32 hexadecimal digits from the system's random source.
    static Capability make();
    explicit Capability(std::string token) : token_(std::move(token)) {}

    const std::string& token() const { return token_; }
    // Whether `candidate` is the token, in a time that does not depend on
    // where they differ.
    bool matches(std::string_view candidate) const { return same(token_, candidate); }
    static bool same(std::string_view a, std::string_view b);

    static constexpr size_t kLength = 32;

  private:
    std::string token_;
};

} // namespace korvel
