#include "storage/StorageReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace korvel {
namespace {

int64_t plus(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace

std::string StorageReport::json() const {
    const nlohmann::json report = {
        {"apk", bundle},
        {"cache", std::max<int64_t>(0, caches - webview)},
        {"webview", webview},
        {"data", data},
        {"total", plus(bundle, data)},
        {"free", free},
    };
    return report.dump();
}

} // namespace korvel
