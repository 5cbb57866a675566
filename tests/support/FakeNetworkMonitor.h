#pragma once

// A network monitor whose availability the test sets: what the page hears
// when the computer goes off and on line.

#include <gio/gio.h>

namespace korvel::test {

// A new monitor (full reference) that says `available`.
GNetworkMonitor* fakeNetworkMonitorNew(bool available);

// Says `available` from now on and tells it with "network-changed", as the
// system's monitor does, also when nothing changed.
void fakeNetworkMonitorSet(GNetworkMonitor* monitor, bool available);

} // namespace korvel::test
