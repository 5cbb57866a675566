#pragma once

#include "bridge/CommandTable.h"

namespace korvel {

class WebCookieCache;

// Routes the page's cookie commands: the native store's reads, writes and
// clearing, and the reads of the web views' cookie snapshot.
class CookieCommands {
  public:
    static void route(CommandTable& table, WebCookieCache& web);
};

} // namespace korvel
