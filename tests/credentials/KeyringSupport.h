#pragma once

// Looks at the store's items in the Secret Service directly, as a keyring
// manager would, through a connection of the test's own.

#include "credentials/CredSlot.h"

#include <string>
#include <vector>

namespace korvel::test {

struct StoredItem {
    std::string label;
    std::string contentType;
    std::string secret;
};

// Every item of the slot's account under the store's schema, locked or not.
std::vector<StoredItem> itemsOf(const CredSlot& slot);

// Stores raw bytes in the slot's item, as something other than the store might.
bool storeRaw(const CredSlot& slot, const std::string& bytes);

// Locks the default collection; true when it is locked afterwards.
bool lockDefaultCollection();

} // namespace korvel::test
