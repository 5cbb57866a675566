#pragma once

#include "cookies/CookieRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The cookie list the page keeps and hands back: a JSON array of objects
// with "name", "value", "domain", "path" and "secure".
class CookieList {
  public:
    // Cookies with an empty name or value are left out, and so are those
    // whose texts are not UTF-8 (JSON cannot carry them faithfully). An
    // empty path is written as "/". "[]" when nothing is left.
    static std::string write(const std::vector<CookieRecord>& cookies);

    // The same list written a cookie at a time, for a walk that does not
    // copy the cookies first.
    class Writer {
      public:
        explicit Writer(std::size_t expected = 0);
        void add(const CookieView& cookie);
        // Adds what object() wrote.
        void addObject(std::string_view object);
        // One cookie's object, "" when the list leaves it out.
        static std::string object(const CookieView& cookie);
        std::string finish();

      private:
        std::string out_;
    };

    // Nothing unless the text is an array of objects only. Objects without a
    // non-empty string name and value are skipped; a domain that is empty
    // (or only ".") falls back to `defaultDomain`, a leading "." is kept so
    // that a domain cookie stays one; the path defaults to "/" and gets a
    // leading "/"; only JSON true makes a cookie secure.
    static std::optional<std::vector<CookieRecord>> read(std::string_view json,
                                                         std::string_view defaultDomain);
};

} // namespace korvel
