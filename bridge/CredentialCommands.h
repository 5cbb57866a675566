#pragma once

#include "bridge/CommandTable.h"
#include "credentials/CredStore.h"

namespace korvel {

// Wires the page's account-slot and text-slot commands to the store. Each
// may wait on the keyring, so each runs on a worker while the page waits.
class CredentialCommands {
  public:
    static void route(CommandTable& table, CredStore store);
};

} // namespace korvel
