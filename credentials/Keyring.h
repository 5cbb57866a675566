#pragma once

#include "credentials/CredSlot.h"
#include "platform/GObjectPtr.h"

#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

using SecretValuePtr = std::unique_ptr<SecretValue, FreeWith<secret_value_unref>>;

// The slots' items in the Secret Service, through libsecret. Every call is
// made on the keyring's own thread (its own main context) while the caller
// waits, at most `waitLimit`: a keyring that does not answer in time (a
// collection waiting for an unlock nobody gives, a service that hangs) has
// its call cancelled and is answered as a keyring that stayed locked. The
// caller's main context is never iterated, so nothing re-enters the page.
// A call that finds the default collection locked asks the service to
// unlock it (the service may prompt) and tries once more; a dismissed
// prompt is UserCancelled. A call that ran out of time because the service
// hung makes later calls answer at once the same way, until the service
// answers on the bus again (asked every kProbeIntervalMs). A write or clear
// first reads what the slot holds; one whose message was sent but whose
// caller ran out of time is undone (the slot put back as it was), so that a
// failure answered is never a changed slot; a clear that ran out of time
// after finding nothing answers ItemNotFound, as it changed nothing. Nothing
// is ever kept anywhere but in the Secret Service.
class Keyring {
  public:
    struct Secret {
        int status = 0; // a KeychainStatus code; ItemNotFound when there is none
        std::string bytes;
    };

    explicit Keyring(std::chrono::milliseconds waitLimit) : waitLimit_(waitLimit) {}

    // Creates the slot's item in the default collection, or replaces the
    // secret of the one that is there.
    int store(const CredSlot& slot, std::string_view bytes) const;
    Secret lookup(const CredSlot& slot) const;
    int clear(const CredSlot& slot) const;

    // The one reading of libsecret, D-Bus and GIO errors as keyring statuses.
    static int statusOf(const GError* error);

    // Schema "com.tessaly.korvel" with the one string attribute "account".
    static const SecretSchema& schema();

    static constexpr unsigned kProbeIntervalMs = 1000;

    // For the end of the process, on the main thread: callers still waiting
    // in a call stop waiting and answer StayedLocked (a change already sent
    // is left to the service), later calls answer so at once, and the
    // keyring thread is stopped. Waits at most kCloseWait for the callers to
    // leave. Nothing is undone: no one is left to be told of a failure.
    static void close();
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // Run on the keyring thread just before a write or clear is sent (tests
    // stop the service there). Set while no call is under way.
    static void beforeChangeForTesting(std::function<void()> hook);

  private:
    std::chrono::milliseconds waitLimit_;
};

} // namespace korvel
