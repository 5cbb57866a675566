#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The plain rules by which the shell's own cookie reads decide which cookie
// belongs to which URL.
class CookieRule {
  public:
    // After one leading "." is dropped from each, the host equals the domain
    // or ends with "." + the domain. An empty domain matches nothing.
    static bool match(std::string_view domain, std::string_view host);

    // An empty or "/" cookie path applies everywhere; any other applies to a
    // URL path that begins with it (a plain prefix, no segment boundary).
    static bool pathApplies(std::string_view cookiePath, std::string_view urlPath);

    struct Url {
        std::string host; // empty when the URL has none
        std::string path; // as written, percent-escapes kept
    };
    // The host and path of an absolute URL, or nothing when it does not parse.
    static std::optional<Url> parse(std::string_view url);

    // Whether the text may go into a Cookie header as a name or a value
    // without changing what the header says: no control character and no
    // ";" (and, in a name, no "=").
    static bool isSafeName(std::string_view name);
    static bool isSafeValue(std::string_view value);
};

} // namespace korvel
