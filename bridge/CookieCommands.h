#pragma once

#include "bridge/CommandTable.h"

namespace korvel {

class WebCookieCache;

// Routes the page's cookie commands: the native store's reads, writes and
// clearing, and the reads of the web views' cookie snapshot.
class CookieCommands {
  public:
    static void route(CommandTable& table, WebCookieCache& web);
    // A command that changes the native store is answered once the cookie
    // file holds the change (or could not take it), so that an answer the
    // page had survives the process being killed; the window goes on
    // meanwhile.
    static void routeWritten(CommandTable& table, std::string_view name,
                             CommandTable::Handler handler);
};

} // namespace korvel
