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

// WebKitNetworkError codes, from WebKitError.h.
constexpr int kWebKitNetworkCancelled = 302;

UrlError::Code ioError(int code) {
    switch (code) {
    case G_IO_ERROR_CANCELLED:
        return UrlError::Cancelled;
    case G_IO_ERROR_TIMED_OUT:
        return UrlError::TimedOut;
    case G_IO_ERROR_HOST_NOT_FOUND:
        return UrlError::HostNotFound;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_NOT_CONNECTED:
        return UrlError::CannotConnect;
    // The peer closed or cut the connection (a broken pipe has the same
    // code); the engine reports a connection that ends before the response
    // is complete as partial input.
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PARTIAL_INPUT:
        return UrlError::ConnectionLost;
    default:
        return UrlError::Other;
    }
}

UrlError::Code tlsError(int code) {
    return code == G_TLS_ERROR_BAD_CERTIFICATE ? UrlError::CertificateUntrusted
                                               : UrlError::TlsFailed;
}

UrlError::Code resolverError(int code) {
    return code == G_RESOLVER_ERROR_NOT_FOUND || code == G_RESOLVER_ERROR_TEMPORARY_FAILURE
               ? UrlError::HostNotFound
               : UrlError::Other;
}

bool reachesForAHost(UrlError::Code code) {
    return code == UrlError::TimedOut || code == UrlError::HostNotFound ||
           code == UrlError::CannotConnect || code == UrlError::ConnectionLost;
}

} // namespace

UrlError::Code UrlError::classify(const GError* error, bool networkAvailable) {
    if (!error)
        return Other;
    Code code = Other;
    if (error->domain == G_IO_ERROR)
        code = ioError(error->code);
    else if (error->domain == G_TLS_ERROR)
        code = tlsError(error->code);
    else if (error->domain == G_RESOLVER_ERROR)
        code = resolverError(error->code);
    else if (inDomain(error, "WebKitNetworkError") && error->code == kWebKitNetworkCancelled)
        code = Cancelled;
    // Everything else, libsoup's protocol errors and WebKit's policy errors
    // (such as a load the engine broke off) included, is a plain failure.
    return classify(code, networkAvailable);
}

UrlError::Code UrlError::classify(Code code, bool networkAvailable) {
    return !networkAvailable && reachesForAHost(code) ? NotConnected : code;
}

} // namespace korvel
