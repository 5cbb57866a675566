/*
 * Zoom moves along a fixed table of steps, while levels are remembered per site in a map that
 * holds only those differing from the default; callers turn a URI into its key with site() before
 * using levelFor() or remember().
 */
#include "webpage/ZoomSteps.h"

#include "platform/GObjectPtr.h"

#include <cmath>

namespace korvel {
namespace {

// Levels come back from the engine as doubles: a level this close to a
// step is on it.
constexpr double kNear = 0.005;

} // namespace

double ZoomSteps::larger(double level) {
    // Relies on kLevels ascending. The margin keeps 1.0999 from stepping to 1.1, where it already
    // is; it goes to 1.2.
    for (const double step : kLevels)
        if (step > level + kNear)
            return step;
    return kLevels.back();
}

double ZoomSteps::smaller(double level) {
    for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it)
        if (*it < level - kNear)
            return *it;
    return kLevels.front();
}

std::string ZoomSteps::percent(double level) {
    return std::to_string(static_cast<long>(std::lround(level * 100))) + "%";
}

std::string ZoomSteps::site(std::string_view uri) {
    const std::string text(uri);
    // The host belongs to the parsed URI, so it is copied before that is freed.
    const GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    if (!host || !*host)
        return "";
    const GCharPtr lower(g_ascii_strdown(host, -1));
    return lower.get();
}

double ZoomSteps::levelFor(const std::string& site) const {
    const auto found = levels_.find(site);
    return found == levels_.end() ? kDefault : found->second;
}

void ZoomSteps::remember(const std::string& site, double level) {
    if (site.empty())
        return;
    // A missing entry already reads as kDefault, so resetting a site drops it.
    if (std::abs(level - kDefault) < kNear)
        levels_.erase(site);
    else
        levels_[site] = level;
}

ZoomSteps& ZoomSteps::shared() {
    static ZoomSteps steps;
    return steps;
}

} // namespace korvel
