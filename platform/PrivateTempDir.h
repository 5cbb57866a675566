#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The user's private directory for files the shell hands to other
// applications: $XDG_RUNTIME_DIR/korvel, or korvel-<uid> in the system's
// temporary directory. It is made on demand with mode 0700 and used only
// when it is a real directory (not a link) that belongs to this user and
// that nobody else may enter.
class PrivateTempDir {
  public:
    // The directory, or nothing when no safe one can be had.
    static std::optional<std::string> path();

    // Writes `contents` to `name` inside it atomically (a new file renamed
    // over the old, never through a link) with mode 0600; gives the full
    // path, or the error's message after "" and, when GLib gave one, its
    // domain and code (no domain: there was no safe directory).
    struct Written {
        std::string path;
        std::string error; // empty when written
        unsigned errorDomain = 0;
        int errorCode = 0;
    };
    static Written write(std::string_view name, std::string_view contents);
};

} // namespace korvel
