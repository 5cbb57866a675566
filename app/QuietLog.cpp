/*
 * Filters the process's structured log records before GLib's default writer sees them. install()
 * registers a writer that pulls the domain out of each record's fields and asks shows() whether to
 * pass the record on. G_MESSAGES_DEBUG is read anew for each record, so a change to it takes
 * effect at once.
 */
#include "app/QuietLog.h"

#include <algorithm>
#include <string>

namespace korvel {

bool QuietLog::shows(GLogLevelFlags level, std::string_view domain, const char* debugDomains) {
    // Tested as bits because a level can carry extra flags, such as the fatal one.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        return true;
    if (!debugDomains || !*debugDomains)
        return false;
    // The list is separated by spaces or commas, as GLib reads it.
    const std::string_view list(debugDomains);
    // With "GLib,Gtk" the names are cut at 0 to 4 and 5 to 8, then `at` becomes 9 and the loop
    // ends. Two separators in a row give an empty name, which matches no record, even one without
    // a domain.
    size_t at = 0;
    while (at < list.size()) {
        const size_t end = std::min(list.find_first_of(" ,", at), list.size());
        const auto name = list.substr(at, end - at);
        if (name == "all" || (!name.empty() && name == domain))
            return true;
        at = end + 1;
    }
    return false;
}

void QuietLog::install() {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
            std::string_view domain;
            for (gsize i = 0; i < count; ++i)
                if (std::string_view(fields[i].key) == "GLIB_DOMAIN" && fields[i].value)
                    domain = fields[i].length < 0
                                 ? std::string_view(static_cast<const char*>(fields[i].value))
                                 : std::string_view(static_cast<const char*>(fields[i].value),
                                                    static_cast<size_t>(fields[i].length));
            if (!shows(level, domain, g_getenv("G_MESSAGES_DEBUG")))
                return G_LOG_WRITER_HANDLED;
            return g_log_writer_default(level, fields, count, nullptr);
        },
        nullptr, nullptr);
}

} // namespace korvel
