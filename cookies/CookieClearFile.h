#pragma once

#include "cookies/CookieClear.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The clears the cookie file does not hold yet, kept in a small file of
// their own beside it (`cookies.sqlite-clears`) that another program's lock
// on the cookie file cannot keep out. Read before the cookie file at the
// next start, so that a clear the page was answered for never comes back,
// whether the program quit or was killed meanwhile; taken away once the
// cookie file holds them.
class CookieClearFile {
  public:
    // The file beside the cookie file at `cookiePath`.
    static std::string pathFor(const std::string& cookiePath);

    // Replaces the file with `clears`, on the disk before it returns (a
    // new file renamed over the old one, so a crash leaves one or the
    // other). False with `error` set when it cannot.
    static bool write(const std::string& path, const std::vector<CookieClear>& clears,
                      std::string& error);
    // The clears in the file; none when there is no file. What cannot be
    // read as a clear ends the reading.
    static std::vector<CookieClear> read(const std::string& path);
    static void remove(const std::string& path);

    // The file's text: one line per clear, its kind, time and text (the
    // text's length first, so that it may hold any byte).
    static std::string format(const std::vector<CookieClear>& clears);
    static std::vector<CookieClear> parse(std::string_view text);
};

} // namespace korvel
