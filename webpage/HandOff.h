#pragma once

#include <functional>
#include <memory>
#include <string>

namespace korvel {

class PageSheets;

// Hands addresses of other applications (telephone, mail, payment apps) to
// the system for the in-app page. A click hands over at once; a script
// without the user's gesture asks first, one question at a time, and what
// it requests while the question is up is dropped. Schemes that reach files
// are never handed over.
class HandOff : public std::enable_shared_from_this<HandOff> {
  public:
    using Open = std::function<void(const std::string& uri)>;

    HandOff(PageSheets& sheets, Open open);

    // `uri` is not a web address (the page's policy decided that).
    void request(const std::string& uri, bool userGesture);
    bool asking() const { return asking_; }

  private:
    void ask(const std::string& uri, const std::string& application);

    PageSheets& sheets_;
    Open open_;
    bool asking_ = false;
};

} // namespace korvel
