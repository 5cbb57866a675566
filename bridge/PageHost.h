#pragma once

#include <string>

namespace korvel {

// What the bridge needs of the main page host: a place to present the
// in-app page. The host implements it; the bridge holds it weakly.
class PageHost {
  public:
    virtual ~PageHost() = default;

    // The in-app page over the main page, one at a time: false (and nothing
    // happens) while one is shown.
    virtual bool presentPage(const std::string& url, const std::string& title) = 0;
};

} // namespace korvel
