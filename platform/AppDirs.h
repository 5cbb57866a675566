#pragma once

#include <string>

namespace korvel {

// The shell's own directories, after the XDG base directory rules.
class AppDirs {
  public:
    static std::string data();  // $XDG_DATA_HOME/korvel, created on demand
    static std::string cache(); // $XDG_CACHE_HOME/korvel, created on demand
    // Where a save dialog starts: the user's Downloads folder, else home;
    // never the folder the program happened to be started from.
    static std::string saveFolder();
};

} // namespace korvel
