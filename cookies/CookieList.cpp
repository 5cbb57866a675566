#include "cookies/CookieList.h"

#include "platform/Utf8.h"

#include <nlohmann/json.hpp>

namespace korvel {
namespace {

const std::string* text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A JSON string as nlohmann's dump() writes it (UTF-8 kept, the keys of an
// object in order), without building a value per cookie first: a dump of
// the whole store is the page's to wait for.
void quote(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xf];
                out += kHex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// A cookie that another program or an older build wrote with bytes that are
// not UTF-8 still belongs in the list the page keeps, with U+FFFD for them:
// the list is JSON, which cannot carry the bytes. (Not GLib's validator: it
// refuses U+0000, which the list reads from "\u0000" and writes back so.)
void quoteWellFormed(std::string& out, std::string_view text) {
    if (Utf8::valid(text))
        quote(out, text);
    else
        quote(out, Utf8::wellFormed(text));
}

} // namespace

CookieList::Writer::Writer(std::size_t expected) : out_("[") {
    out_.reserve(expected * 96 + 2);
}

std::string CookieList::Writer::object(const CookieView& c) {
    std::string out;
    if (c.name.empty() || c.value.empty())
        return out;
    const std::string_view path = c.path.empty() ? "/" : c.path;
    out.reserve(c.name.size() + c.value.size() + c.domain.size() + path.size() + 64);
    out += "{\"domain\":";
    quoteWellFormed(out, c.domain);
    out += ",\"name\":";
    quoteWellFormed(out, c.name);
    out += ",\"path\":";
    quoteWellFormed(out, path);
    out += c.secure ? ",\"secure\":true,\"value\":" : ",\"secure\":false,\"value\":";
    quoteWellFormed(out, c.value);
    out += '}';
    return out;
}

void CookieList::Writer::addObject(std::string_view object) {
    if (object.empty())
        return;
    if (out_.size() > 1)
        out_ += ',';
    out_ += object;
}

void CookieList::Writer::add(const CookieView& c) {
    addObject(object(c));
}

std::string CookieList::Writer::finish() {
    out_ += ']';
    return std::move(out_);
}

std::string CookieList::write(const std::vector<CookieRecord>& cookies) {
    Writer writer(cookies.size());
    for (const auto& c : cookies)
        writer.add({c.name, c.value, c.domain, c.path, c.secure});
    return writer.finish();
}

std::optional<std::vector<CookieRecord>> CookieList::read(std::string_view json,
                                                          std::string_view defaultDomain) {
    // The parser and the value's destructor keep their own stacks, so a list
    // nested however deep costs memory, not the thread's stack.
    const auto list = nlohmann::json::parse(json, nullptr, false);
    if (!list.is_array())
        return std::nullopt;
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
        c.path = path && !path->empty() ? *path : "/";
        if (!c.path.starts_with('/'))
            c.path.insert(0, "/");
        const auto secure = item.find("secure");
        c.secure = secure != item.end() && secure->is_boolean() && secure->get<bool>();
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace korvel
