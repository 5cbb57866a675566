#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace korvel {

// Tells a site's stream of alerts and confirmations from a dialog now and
// then. Dialogs come in a row while each follows the one before within a
// pause; after two in a row, the next one is held behind an offer to stop
// the site's dialogs, as browsers offer. A site whose dialogs were stopped
// is heard no more for the life of the page.
class DialogRun {
  public:
    enum class Step {
        Show,   // show the dialog
        Offer,  // first ask whether to stop the site's dialogs
        Refuse, // answer it as dismissed, unseen
    };

    // A dialog of `site` comes at `nowMs` (any steady clock).
    Step next(std::string_view site, int64_t nowMs);
    // The user answered the shown dialog at `nowMs`: the pause counts from
    // there.
    void answered(int64_t nowMs) { lastMs_ = nowMs; }
    // The answer to the offer: stop the site's dialogs, or show the held
    // one, from which the count starts again.
    void stop() { stopped_.insert(site_); }
    void allow() { shown_ = 1; }

    // Dialogs this close to the one before are in a row.
    static constexpr int64_t kPauseMs = 3000;
    static constexpr int kInRow = 2;

    // The offer's text and answers; stopping is what Escape and Return give.
    static constexpr const char* kOffer = "这个网页在接连弹出对话框。要停止显示它的对话框吗？";
    static constexpr const char* kStop = "停止显示";
    static constexpr const char* kAllow = "继续显示";

  private:
    std::string site_;
    int shown_ = 0; // in a row
    int64_t lastMs_ = 0;
    std::set<std::string, std::less<>> stopped_;
};

} // namespace korvel
