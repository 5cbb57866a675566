/*
 * Decides whether the start fragment should be put back and writes the script for it. After arm()
 * succeeds, attempt() compares the current address with the start URL and returns a script only
 * when host and path fit and the fragment differs. onLoad() clears the flags of one load, while
 * reset() also clears the count of tries.
 */
#include "webpage/HashRestore.h"

#include "platform/GObjectPtr.h"
#include "platform/JsLiteral.h"

namespace korvel {
namespace {

struct Parts {
    std::string host;
    std::string path; // decoded when it decodes to text
    std::optional<std::string> fragment;
};

std::optional<Parts> split(std::string_view url) {
    // The parser takes a C string and would silently stop at an embedded null.
    if (url.find('\0') != std::string_view::npos)
        return std::nullopt;
    GUriPtr uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri)
        return std::nullopt;
    Parts parts;
    const char* host = g_uri_get_host(uri.get());
    parts.host = host ? host : "";
    const char* path = g_uri_get_path(uri.get());
    GCharPtr decoded(g_uri_unescape_string(path, nullptr));
    // "/a%20b" becomes "/a b", while a path that decodes to invalid UTF-8, such as "/%FF", stays
    // as written.
    parts.path = decoded && g_utf8_validate(decoded.get(), -1, nullptr) ? decoded.get() : path;
    if (const char* fragment = g_uri_get_fragment(uri.get()))
        parts.fragment = fragment;
    return parts;
}

std::string lower(const std::string& text) {
    return takeString(g_ascii_strdown(text.c_str(), -1));
}

} // namespace

HashRestore::HashRestore(std::string startUrl, std::string startHash)
    : startUrl_(std::move(startUrl)), startHash_(std::move(startHash)) {}

void HashRestore::onLoad() {
    touched_ = false;
    scheduled_ = false;
}

void HashRestore::reset() {
    onLoad();
    tries_ = 0;
}

bool HashRestore::arm() {
    if (scheduled_ || startHash_.empty())
        return false;
    scheduled_ = true;
    return true;
}

std::optional<std::string> HashRestore::attempt(std::optional<std::string_view> current) {
    if (startHash_.empty() || tries_ >= kBudget || touched_ || !current)
        return std::nullopt;
    const auto cur = split(*current);
    const auto start = split(startUrl_);
    if (!cur || !start || cur->host.empty() || start->host.empty())
        return std::nullopt;
    if (lower(cur->host) != lower(start->host))
        return std::nullopt;
    // "/app/" is compared as "/app", so the page may drop the final slash. A start path of "/"
    // becomes empty and sets no limit.
    std::string_view startPath = start->path;
    if (startPath.ends_with('/'))
        startPath.remove_suffix(1);
    if (!startPath.empty() && !std::string_view(cur->path).starts_with(startPath))
        return std::nullopt;
    if (cur->path.find("shiro-cas") != std::string::npos)
        return std::nullopt;
    const std::string target = "#" + startHash_;
    // No fragment gives an empty string, but an address ending in a bare "#" gives "#".
    const std::string now = cur->fragment ? "#" + *cur->fragment : std::string();
    if (now == target)
        return std::nullopt;
    // Counted when the script is handed out, whether or not it then changes anything.
    ++tries_;
    const auto literal = jsLiteral(target);
    // The script checks again, since the fragment may have changed before it runs.
    return "if (location.hash !== " + literal + ") { location.hash = " + literal + "; }";
}

} // namespace korvel
