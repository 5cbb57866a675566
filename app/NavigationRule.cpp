#include "app/NavigationRule.h"

#include "platform/GObjectPtr.h"
#include "platform/UriScheme.h"

namespace korvel {

NavigationRule::NavigationRule(std::string_view pageDir) {
    if (pageDir.empty())
        return;
    pageDir_ = takeString(g_canonicalize_filename(std::string(pageDir).c_str(), "/"));
    while (pageDir_.size() > 1 && pageDir_.back() == '/')
        pageDir_.pop_back();
}

bool NavigationRule::staysInView(std::string_view uri) const {
    if (uri.empty())
        return true;
    const auto s = UriScheme::of(uri);
    if (s == "file")
        return insidePageDir(uri);
    return s == "about" || s == "data";
}

std::string NavigationRule::scriptPattern() const {
    if (pageDir_.empty())
        return "file:///nonexistent/";
    if (pageDir_ == "/")
        return "file:///*";
    // Written as the engine writes the document's address, escapes included.
    return takeString(g_filename_to_uri(pageDir_.c_str(), nullptr, nullptr)) + "/*";
}

bool NavigationRule::insidePageDir(std::string_view uri) const {
    // The view carries the bridge, so it must not wander through the file
    // system. The comparison is on the path as written (".." resolved):
    // symbolic links inside the page directory stay usable.
    if (pageDir_.empty())
        return false;
    GUriPtr parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed)
        return false;
    const char* host = g_uri_get_host(parsed.get());
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0)
        return false;
    const char* path = g_uri_get_path(parsed.get());
    if (!path || *path != '/')
        return false;
    const auto canonical = takeString(g_canonicalize_filename(path, "/"));
    if (pageDir_ == "/")
        return true;
    return canonical == pageDir_ ||
           (canonical.size() > pageDir_.size() && canonical.starts_with(pageDir_) &&
            canonical[pageDir_.size()] == '/');
}

} // namespace korvel
