#include "platform/UrlError.h"
#include "platform/GObjectPtr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace korvel;

TEST(UrlError, ReadsEachLibrarysErrorsAsURLLoadingCodes) {
    const GQuark webkitNetwork = g_quark_from_static_string("WebKitNetworkError");
    const GQuark webkitPolicy = g_quark_from_static_string("WebKitPolicyError");
    // Looking the domains up by string spares the test the WebKit and libsoup headers. Quarks are
    // equal only for equal strings, so the spelling matters.
    const GQuark soupSession = g_quark_from_static_string("soup-session-error-quark");
    const struct {
        GQuark domain;
        int code;
        UrlError::Code expected;
    } cases[] = {
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, UrlError::Cancelled},
        {webkitNetwork, 302, UrlError::Cancelled},
        {webkitPolicy, 102, UrlError::Other}, // the engine broke a load off
        {webkitNetwork, 399, UrlError::Other},
        {webkitNetwork, 303, UrlError::Other},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, UrlError::TimedOut},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, UrlError::HostNotFound},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, UrlError::HostNotFound},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, UrlError::HostNotFound},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, UrlError::CannotConnect},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, UrlError::CannotConnect},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, UrlError::ConnectionLost},
        {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, UrlError::ConnectionLost},
        {G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, UrlError::ConnectionLost},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, UrlError::CertificateUntrusted},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, UrlError::TlsFailed},
        {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, UrlError::TlsFailed},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, UrlError::TlsFailed},
        {soupSession, 2, UrlError::Other}, // too many redirects
        {G_IO_ERROR, G_IO_ERROR_NOT_FOUND, UrlError::Other},
    };
    for (const auto& c : cases) {
        const GErrorPtr error(g_error_new_literal(c.domain, c.code, "x"));
        // The message is the same "x" in all rows, so only the domain and the code can decide.
        EXPECT_EQ(UrlError::classify(error.get()), c.expected)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
    // A null error is valid input: it counts as Other and not as a cancellation.
    EXPECT_EQ(UrlError::classify(nullptr), UrlError::Other);
    EXPECT_FALSE(UrlError::isCancelled(nullptr));
}

// With false, a failed lookup and a timeout turn from HostNotFound and TimedOut into NotConnected,
// while a cancellation and a bad certificate keep their own codes.
TEST(UrlError, ReportsUnreachableHostsAsOfflineWithoutANetwork) {
    const struct {
        GQuark domain;
        int code;
        UrlError::Code expected;
    } cases[] = {
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, UrlError::NotConnected},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, UrlError::NotConnected},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, UrlError::NotConnected},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, UrlError::Cancelled},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, UrlError::CertificateUntrusted},
    };
    for (const auto& c : cases) {
        const GErrorPtr error(g_error_new_literal(c.domain, c.code, "x"));
        EXPECT_EQ(UrlError::classify(error.get(), false), c.expected) << c.code;
    }
}

TEST(UrlError, TakesTheShellsOwnFailuresAsCodes) {
    const struct {
        UrlError::Code code;
        UrlError::Code online;
        UrlError::Code offline;
    } cases[] = {
        {UrlError::TimedOut, UrlError::TimedOut, UrlError::NotConnected},
        {UrlError::HostNotFound, UrlError::HostNotFound, UrlError::NotConnected},
        {UrlError::CannotConnect, UrlError::CannotConnect, UrlError::NotConnected},
        {UrlError::ConnectionLost, UrlError::ConnectionLost, UrlError::NotConnected},
        {UrlError::CertificateUntrusted, UrlError::CertificateUntrusted,
         UrlError::CertificateUntrusted},
        {UrlError::Cancelled, UrlError::Cancelled, UrlError::Cancelled},
        {UrlError::Other, UrlError::Other, UrlError::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlError::classify(c.code), c.online) << c.code;
        EXPECT_EQ(UrlError::classify(c.code, false), c.offline) << c.code;
    }
}
