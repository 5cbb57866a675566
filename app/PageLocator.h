#pragma once

#include <optional>
#include <string>
#include <vector>

namespace korvel {

// Finds the page to load: the first candidate directory that holds
// index.html. Candidates are --web DIR, then the bundle's web/ directory.
class PageLocator {
  public:
    static std::vector<std::string> candidates(const std::string& webDir,
                                               const std::string& bundleDir);
    // The directory whose index.html exists, if any.
    static std::optional<std::string> find(const std::vector<std::string>& candidates);

    // --bundle DIR when given, else the bundle installed beside the running
    // program, else the one installed under the configured prefix, else the
    // build tree's resources/.
    static std::string bundleDir(const std::string& option);
    // The same for the program at `program` (an absolute path; empty: unknown).
    static std::string bundleDir(const std::string& option, const std::string& program);
};

} // namespace korvel
