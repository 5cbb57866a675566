#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Putting the start URL's fragment back after a load: the site's start-up
// code or a sign-in detour may leave the page on another route. Armed once
// per load, tried at fixed times after the load finished, and never once
// the user has pressed on the page, the page has left the start site or
// path, or it shows the single sign-on page. At most four scripts run
// between resets, so automatic retries share one budget.
class HashRestore {
  public:
    HashRestore(std::string startUrl, std::string startHash);

    // Every load: a fresh chance to arm; a press belongs to the load before.
    void onLoad();
    // Refresh and "再试一次": the budget is whole again.
    void reset();
    void onTouch() { touched_ = true; }

    // True exactly once per load, when there is a fragment to restore: the
    // caller then schedules attempt() at each of kStepsMs.
    bool arm();

    // The script to run for the page now at `current` (nothing when absent),
    // or nothing when restoring stands down. A script counts against the
    // budget.
    std::optional<std::string> attempt(std::optional<std::string_view> current);

    int tries() const { return tries_; }
    bool touched() const { return touched_; }

    static constexpr std::array<unsigned, 3> kStepsMs = {550, 1600, 3200};
    static constexpr int kBudget = 4;

  private:
    std::string startUrl_;
    std::string startHash_;
    int tries_ = 0;
    bool scheduled_ = false;
    bool touched_ = false;
};

} // namespace korvel
