#pragma once

#include <functional>
#include <memory>
#include <string>

namespace korvel {

class PageSheets;

// Hands addresses of other applications (telephone, mail, payment apps) to
// the system, for the in-app page and the main page. What the caller lets
// through at once (a click) is handed over; anything else asks first, one
// question at a time, and what is requested while the question is up is
// dropped. Schemes that reach files are never handed over.
class HandOff : public std::enable_shared_from_this<HandOff> {
  public:
    using Open = std::function<void(const std::string& uri)>;

    // With `webLeaves`, web addresses go to the browser too (the main page
    // shows none itself); otherwise they are the page's own.
    HandOff(PageSheets& sheets, Open open, bool webLeaves = false);

    // `uri` does not stay in the page (its policy decided that); `atOnce`
    // hands it over without a question.
    void request(const std::string& uri, bool atOnce);
    bool asking() const { return asking_; }

  private:
    void ask(const std::string& uri, const std::string& application);

    PageSheets& sheets_;
    Open open_;
    bool webLeaves_;
    bool asking_ = false;
};

} // namespace korvel
