#pragma once

#include <glib.h>

namespace korvel {

// Reads the errors of GIO, libsoup and WebKit the way the rest of the shell
// reasons about URL loading.
class UrlError {
  public:
    // A transfer or load that was stopped on purpose rather than failing:
    // a cancelled GIO operation, a cancelled engine load, or a load the
    // engine broke off because we refused it in a policy decision.
    static bool isCancelled(const GError* error);
};

} // namespace korvel
