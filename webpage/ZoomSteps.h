#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace korvel {

// The in-app page's zoom: the steps a browser's keys go through, and the
// level each site was last given in this run, so a site comes back as the
// user left it.
class ZoomSteps {
  public:
    static constexpr std::array<double, 14> kLevels = {0.3, 0.5,  0.67, 0.8, 0.9, 1.0, 1.1,
                                                       1.2, 1.33, 1.5,  1.7, 2.0, 2.4, 3.0};
    static constexpr double kDefault = 1.0;

    // The next step above or below `level` (which need not be a step), or
    // the last step when there is none further.
    static double larger(double level);
    static double smaller(double level);
    // "110%", rounded to a whole percent.
    static std::string percent(double level);
    // What the level is kept for: the host of `uri` in lower case, or ""
    // when it has none.
    static std::string site(std::string_view uri);

    // The level given to `site`, or kDefault. A site of "" is never kept.
    double levelFor(const std::string& site) const;
    void remember(const std::string& site, double level);

    // Shared by every in-app page of the run.
    static ZoomSteps& shared();

  private:
    std::map<std::string, double> levels_;
};

} // namespace korvel
