/*
 * Turns the facts of a page's connection into one level, then the level into an icon name and a
 * text. It holds no state, and the order of the checks in judge() decides which sign wins.
 */
#include "webpage/PageSecurity.h"

#include <glib.h>

#include <string>

namespace korvel {
namespace {

bool hasScheme(std::string_view uri, std::string_view scheme) {
    return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
           g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

} // namespace

PageSecurity::Level PageSecurity::judge(const Facts& facts) {
    // Comes first, so a refusal outweighs whatever the address says.
    if (facts.refused)
        return Level::Broken;
    if (hasScheme(facts.uri, "https")) {
        // Certificate trouble outranks plain content.
        if (!facts.hasCertificate || facts.certificateErrors)
            return Level::Broken;
        return facts.plainContent ? Level::Insecure : Level::Secure;
    }
    if (hasScheme(facts.uri, "http"))
        return Level::Insecure;
    return Level::None;
}

const char* PageSecurity::icon(Level level) {
    switch (level) {
    case Level::Secure:
        return "channel-secure-symbolic";
    case Level::Insecure:
    case Level::Broken:
        return "channel-insecure-symbolic";
    case Level::None:
        break;
    }
    return "";
}

const char* PageSecurity::label(Level level) {
    switch (level) {
    case Level::Secure:
        return "安全连接";
    case Level::Insecure:
        return "连接不安全";
    case Level::Broken:
        return "安全证书有问题，连接不安全";
    case Level::None:
        break;
    }
    return "";
}

} // namespace korvel
