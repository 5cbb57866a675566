#pragma once

#include <string_view>

namespace korvel {

// What the short address says of the connection: the rule, without the
// widgets. A page whose certificate failed never reads as secure.
class PageSecurity {
  public:
    enum class Level {
        None,     // not a web address (nothing loaded yet, about:blank): no sign
        Secure,   // https, a certificate the system trusts, nothing plain inside
        Insecure, // plain http, or plain http content inside an https page
        Broken,   // https whose certificate was refused or has errors
    };

    struct Facts {
        std::string_view uri;           // the page's address
        bool hasCertificate = false;    // the engine gave the page's certificate
        bool certificateErrors = false; // ... and found errors in it
        bool refused = false;           // the load was refused for its certificate
        bool plainContent = false;      // the page pulled in plain http content
    };

    static Level judge(const Facts& facts);
    // The symbolic icon, and its meaning as said to the user ("" for None).
    static const char* icon(Level level);
    static const char* label(Level level);
};

} // namespace korvel
