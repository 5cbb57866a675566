#include "credentials/KeychainStatus.h"

namespace korvel {

std::string KeychainStatus::saveFailure(int status) {
    // The closing bracket is full-width, like the opening one.
    return "fail: 存不进钥匙串（" + std::to_string(status) + "）";
}

std::string KeychainStatus::clearFailure(int status) {
    return "fail: 钥匙串里删不掉（" + std::to_string(status) + "）";
}

} // namespace korvel
