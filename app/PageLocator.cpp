/*
 * Works out which directory the page is loaded from. bundleDir() settles on one bundle,
 * candidates() turns it and the page option into an ordered list, and find() takes the first entry
 * that really holds an index.html. An explicit option is returned without a check, so a wrong path
 * shows only when find() comes back empty.
 */
#include "app/PageLocator.h"

#include "platform/BuildSettings.h"
#include "platform/GObjectPtr.h"

namespace korvel {

std::vector<std::string> PageLocator::candidates(const std::string& webDir,
                                                 const std::string& bundleDir) {
    // Order is preference: a page directory given by the user comes before the bundle's, and an
    // empty argument adds no entry.
    std::vector<std::string> out;
    if (!webDir.empty())
        out.push_back(webDir);
    if (!bundleDir.empty())
        out.push_back(takeString(g_build_filename(bundleDir.c_str(), "web", nullptr)));
    return out;
}

std::optional<std::string> PageLocator::find(const std::vector<std::string>& candidates) {
    for (const auto& dir : candidates) {
        const auto index = takeString(g_build_filename(dir.c_str(), "index.html", nullptr));
        if (g_file_test(index.c_str(), G_FILE_TEST_IS_REGULAR))
            return dir;
    }
    return std::nullopt;
}

std::string PageLocator::bundleDir(const std::string& option) {
    return bundleDir(option, takeString(g_file_read_link("/proc/self/exe", nullptr)));
}

std::string PageLocator::bundleDir(const std::string& option, const std::string& program) {
    if (!option.empty())
        return option;
    // A package unpacked or installed under another prefix than the one
    // configured still uses its own bundle, not an older one elsewhere.
    if (!program.empty()) {
        const auto programDir = takeString(g_path_get_dirname(program.c_str()));
        const std::string relative(settings::kBundleFromProgramDir);
        // A relative path is resolved against the program's directory, not the working directory:
        // from /opt/x/bin, "../share" would give /opt/x/share.
        const auto beside =
            takeString(g_canonicalize_filename(relative.c_str(), programDir.c_str()));
        if (g_file_test(beside.c_str(), G_FILE_TEST_IS_DIR))
            return beside;
    }
    const std::string installed(settings::kInstalledBundleDir);
    if (g_file_test(installed.c_str(), G_FILE_TEST_IS_DIR))
        return installed;
    // The last resort is returned even if it does not exist.
    return std::string(settings::kBuildTreeBundleDir);
}

} // namespace korvel
