#pragma once

#include <string>

namespace korvel {

// The keyring's answers in the status numbers the page's texts carry.
class KeychainStatus {
  public:
    enum Code : int {
        Success = 0,
        ItemNotFound = -25300,
        NotAvailable = -25291, // no Secret Service reachable
        StayedLocked = -25293, // the collection stayed locked (or the wait ran out)
        UserCancelled = -128,  // an unlock prompt was dismissed
        Failed = -2070,        // anything else the keyring reports
    };

    // The page's answer for a write the keyring refused.
    static std::string saveFailure(int status);
    // The page's answer for a clear that left the slot's item where it was
    // (or could not tell: a keyring that did not answer).
    static std::string clearFailure(int status);
};

} // namespace korvel
