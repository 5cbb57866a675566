#include "platform/UrlError.h"

#include <gio/gio.h>

#include <cstring>

namespace korvel {
namespace {

// Foreign domains are recognised by their quark names, which keeps this file
// free of WebKit.
bool inDomain(const GError* error, const char* name) {
    return std::strcmp(g_quark_to_string(error->domain), name) == 0;
}

// WebKitNetworkError and WebKitPolicyError codes, from WebKitError.h.
constexpr int kWebKitNetworkCancelled = 302;
constexpr int kWebKitPolicyFrameLoadInterrupted = 102;

} // namespace

bool UrlError::isCancelled(const GError* error) {
    if (!error)
        return false;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return true;
    if (inDomain(error, "WebKitNetworkError"))
        return error->code == kWebKitNetworkCancelled;
    if (inDomain(error, "WebKitPolicyError"))
        return error->code == kWebKitPolicyFrameLoadInterrupted;
    return false;
}

} // namespace korvel
