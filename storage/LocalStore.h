#pragma once

#include <functional>
#include <string>

namespace korvel {

// The storage report over the shell's own directories, and clearing of the
// web views' caches.
class LocalStore {
  public:
    // Where the app keeps its things.
    struct Places {
        std::string bundle; // the application bundle
        std::string data;   // the data directory
        std::string cache;  // the cache directory; the web engine's caches are in its "WebKit"
        std::string home;   // its volume's free space is reported

        // The shell's own: `bundle` as given, the XDG data and cache
        // directories, the home directory.
        static Places ofApp(std::string bundle);
    };

    // Walks the places on the calling thread and writes the report's JSON,
    // or "{}" when it cannot be written.
    static std::string info(const Places& places);

    // Starts removing the disk, memory and offline-application caches of
    // the web views' network session, and nothing else; returns at once.
    // `done`, when given, runs on the main thread once the removal is over.
    static void clearWebCache(std::function<void()> done = {});

    static constexpr const char* kWebCacheDirectory = "WebKit";
};

} // namespace korvel
