#pragma once

#include <glib.h>

namespace korvel {

// The one reading of GIO, resolver, TLS, libsoup and WebKit errors in the
// URL-loading terms the rest of the shell reasons with. Nothing else in the
// shell looks at an error's domain.
class UrlError {
  public:
    enum Code : int {
        Other = -1,
        Cancelled = -999,
        TimedOut = -1001,
        HostNotFound = -1003,
        CannotConnect = -1004,
        ConnectionLost = -1005,
        NotConnected = -1009, // no network at all
        TlsFailed = -1200,
        CertificateUntrusted = -1202,
    };

    // `networkAvailable` is what the system's network monitor says; without
    // a network, failures to reach a host are reported as NotConnected.
    static Code classify(const GError* error, bool networkAvailable = true);
    // A failure the shell tells itself (a load that stopped moving, a
    // certificate refused) as `classify` would tell its error.
    static Code classify(Code code, bool networkAvailable = true);

    // A transfer or load that was stopped on purpose rather than failing.
    static bool isCancelled(const GError* error) { return classify(error) == Cancelled; }
};

} // namespace korvel
