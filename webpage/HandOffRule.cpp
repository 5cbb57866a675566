#include "webpage/HandOffRule.h"

#include "platform/Utf8.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace korvel {
namespace {

// Local and network file systems, archives and devices as the desktop
// mounts them, and content that only means something inside the page.
constexpr std::array<std::string_view, 27> kNever = {
    "file",    "smb",     "cifs", "nfs",     "afp",     "ftp",   "ftps",     "sftp", "ssh",
    "fish",    "dav",     "davs", "webdav",  "webdavs", "trash", "recent",   "burn", "computer",
    "network", "archive", "mtp",  "gphoto2", "afc",     "admin", "resource", "data", "blob",
};

} // namespace

HandOffRule::Kind HandOffRule::classify(std::string_view scheme, bool fileScheme) {
    if (scheme == "http" || scheme == "https" || scheme == "about")
        return Kind::Web;
    std::string lower(scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // No scheme at all is not an application either.
    if (lower.empty() || fileScheme ||
        std::find(kNever.begin(), kNever.end(), lower) != kNever.end())
        return Kind::Never;
    return Kind::Application;
}

bool HandOffRule::opensOnClick(std::string_view scheme) {
    return g_ascii_strcasecmp(std::string(scheme).c_str(), "tel") == 0 ||
           g_ascii_strcasecmp(std::string(scheme).c_str(), "mailto") == 0;
}

std::string HandOffRule::question(std::string_view application) {
    if (application.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::string(kQuestion);
    return "要用“" + Utf8::excerpt(application, kNameCharacters, 1) + "”打开吗？";
}

} // namespace korvel
