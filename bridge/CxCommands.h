#pragma once

#include "bridge/CommandTable.h"

namespace korvel {

class WebCookieCache;

// Routes the learning platform's commands: the password cipher and the
// cookie hand-over between the page, the web views' store and the native
// store.
class CxCommands {
  public:
    static void route(CommandTable& table, WebCookieCache& web);
};

} // namespace korvel
