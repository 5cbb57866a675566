#pragma once

#include <cstdint>
#include <string>

namespace korvel {

// What the page is told about the space the app takes, in bytes.
struct StorageReport {
    int64_t bundle = 0;  // the application bundle
    int64_t caches = 0;  // the whole cache directory, web engine's part included
    int64_t webview = 0; // the web engine's part of the cache directory
    int64_t data = 0;    // the data directory plus the cache directory
    int64_t free = 0;    // available on the volume of the home directory

    // One compact JSON object: "apk", "cache" (the caches without the web
    // engine's part, never below 0), "webview", "data", "total" ("apk" plus
    // "data") and "free".
    std::string json() const;
};

} // namespace korvel
