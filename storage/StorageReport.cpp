/*
 * Writes the sizes as one JSON object; caches and webview come from separate walks, so their
 * difference can dip below zero and is clamped.
 */
#include "storage/StorageReport.h"

#include "storage/Bytes.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvel {

std::string StorageReport::json() const {
    const nlohmann::json report = {
        {"apk", bundle},
        {"cache", std::max<int64_t>(0, caches - webview)},
        {"webview", webview},
        {"data", data},
        {"total", addBytes(bundle, data)},
        {"free", free},
    };
    return report.dump();
}

} // namespace korvel
