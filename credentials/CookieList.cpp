/*
 * Turns cookie records into a JSON array and back. Writing drops single cookies it cannot
 * represent; reading refuses the whole text when its shape is wrong, but skips entries without a
 * usable name or value and fills in defaults for the rest.
 */
#include "credentials/CookieList.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace korvel {
namespace {

// Because the length is passed, GLib also rejects text with a NUL byte inside.
bool isUtf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The pointer leads into the parsed object and is valid only while that object lives; null means
// missing or not a string.
const std::string* text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::string CookieList::write(const std::vector<CookieRecord>& cookies) {
    auto list = nlohmann::json::array();
    for (const auto& c : cookies) {
        if (c.name.empty() || c.value.empty())
            continue;
        const std::string path = c.path.empty() ? "/" : c.path;
        // dump() throws on invalid UTF-8, so one bad cookie let through here would cost the whole
        // list.
        if (!isUtf8(c.name) || !isUtf8(c.value) || !isUtf8(c.domain) || !isUtf8(path))
            continue;
        list.push_back({{"name", c.name},
                        {"value", c.value},
                        {"domain", c.domain},
                        {"path", path},
                        {"secure", c.secure}});
    }
    try {
        return list.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

std::optional<std::vector<CookieRecord>> CookieList::read(std::string_view json,
                                                          std::string_view defaultDomain) {
    // The parser and the value's destructor keep their own stacks, so a list
    // nested however deep costs memory, not the thread's stack.
    const auto list = nlohmann::json::parse(json, nullptr, false);
    // With exceptions turned off, a syntax error yields a discarded value, which is not an array
    // either and ends here.
    if (!list.is_array())
        return std::nullopt;
    // Checked before anything is converted: [1] gives nothing at all, while [{"name":"a"}] passes
    // and gives an empty list.
    for (const auto& item : list)
        if (!item.is_object())
            return std::nullopt;

    std::vector<CookieRecord> out;
    for (const auto& item : list) {
        const auto* name = text(item, "name");
        const auto* value = text(item, "value");
        if (!name || !value || name->empty() || value->empty())
            continue;
        CookieRecord c;
        c.name = *name;
        c.value = *value;
        // A leading "." stays: without it the store would narrow a domain
        // cookie to the one host of that name.
        if (const auto* domain = text(item, "domain"); domain && *domain != "." && !domain->empty())
            c.domain = *domain;
        else
            c.domain = defaultDomain;
        const auto* path = text(item, "path");
        // A missing or empty path becomes "/", and a relative one gets a slash in front, so "app"
        // is read as "/app".
        c.path = path && !path->empty() ? *path : "/";
        if (!c.path.starts_with('/'))
            c.path.insert(0, "/");
        const auto secure = item.find("secure");
        // Only a JSON true counts; 1 or "true" leaves the cookie not secure.
        c.secure = secure != item.end() && secure->is_boolean() && secure->get<bool>();
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace korvel
