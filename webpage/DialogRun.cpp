/*
 * Counts a site's dialogs in a row; next() records the site before any offer, so stop() silences
 * the right one.
 */
#include "webpage/DialogRun.h"

namespace korvel {

DialogRun::Step DialogRun::next(std::string_view site, int64_t nowMs) {
    if (stopped_.find(site) != stopped_.end())
        return Step::Refuse;
    if (site != site_ || nowMs - lastMs_ > kPauseMs) {
        site_ = std::string(site);
        shown_ = 0;
    }
    lastMs_ = nowMs;
    if (shown_ >= kInRow)
        return Step::Offer;
    ++shown_;
    return Step::Show;
}

} // namespace korvel
