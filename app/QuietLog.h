#pragma once

#include <glib.h>

#include <string_view>

namespace korvel {

// What the program's libraries log: warnings, criticals and errors reach
// stderr; messages, information and debugging only for the domains that
// G_MESSAGES_DEBUG names (or "all"), as GLib does for debugging alone.
class QuietLog {
  public:
    // Whether a record of `level` from `domain` is written; `debugDomains`
    // is G_MESSAGES_DEBUG (null when unset).
    static bool shows(GLogLevelFlags level, std::string_view domain, const char* debugDomains);

    // Makes it the process's log writer. Once per process, before anything logs.
    static void install();
};

} // namespace korvel
