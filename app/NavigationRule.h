#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Which navigations the main page may make inside its own view: its own
// page directory and what lies below it (file), blank pages (about) and
// inline data. Everything else belongs to the system. Scheme comparison is
// exact.
class NavigationRule {
  public:
    // `pageDir` is the directory the page was loaded from; without one, no
    // file URL stays in the view.
    explicit NavigationRule(std::string_view pageDir = {});

    bool staysInView(std::string_view uri) const;
    // The user-script pattern of the documents in the page directory and
    // below it: "file:///dir/*" (nothing matches without a directory).
    std::string scriptPattern() const;

  private:
    bool insidePageDir(std::string_view uri) const;

    std::string pageDir_; // absolute, without a trailing slash
};

} // namespace korvel
