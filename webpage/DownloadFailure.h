#pragma once

#include <string_view>

namespace korvel {

// Why a download failed, in the words the toast gives the user.
class DownloadFailure {
  public:
    enum class Kind {
        Network,     // the transfer broke off or never started
        Destination, // the chosen place could not be written
        Other,
    };

    // `online` is what the system's network monitor says.
    static std::string_view reason(Kind kind, bool online);
};

} // namespace korvel
