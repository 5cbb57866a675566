#include "cookies/CookieClearFile.h"

#include "platform/GObjectPtr.h"

#include <charconv>
#include <glib.h>
#include <glib/gstdio.h>

namespace korvel {
namespace {

constexpr std::string_view kHeader = "korvel cookie clears 1\n";

char letter(CookieClear::Kind kind) {
    switch (kind) {
    case CookieClear::Kind::All:
        return 'A';
    case CookieClear::Kind::Host:
        return 'H';
    case CookieClear::Kind::DomainSuffix:
        return 'D';
    }
    return '?';
}

// Reads a decimal number and the one space after it.
template <typename Number> bool number(std::string_view& text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ')
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

} // namespace

std::string CookieClearFile::pathFor(const std::string& cookiePath) {
    return cookiePath + "-clears";
}

std::string CookieClearFile::format(const std::vector<CookieClear>& clears) {
    std::string text(kHeader);
    for (const auto& clear : clears) {
        text += letter(clear.kind);
        text += ' ';
        text += std::to_string(clear.time);
        text += ' ';
        text += std::to_string(clear.text.size());
        text += ' ';
        text += clear.text;
        text += '\n';
    }
    return text;
}

std::vector<CookieClear> CookieClearFile::parse(std::string_view text) {
    std::vector<CookieClear> clears;
    if (!text.starts_with(kHeader))
        return clears;
    text.remove_prefix(kHeader.size());
    while (text.size() >= 2 && text[1] == ' ') {
        CookieClear clear;
        switch (text[0]) {
        case 'A':
            clear.kind = CookieClear::Kind::All;
            break;
        case 'H':
            clear.kind = CookieClear::Kind::Host;
            break;
        case 'D':
            clear.kind = CookieClear::Kind::DomainSuffix;
            break;
        default:
            return clears;
        }
        text.remove_prefix(2);
        std::size_t length = 0;
        if (!number(text, clear.time) || !number(text, length) || length >= text.size() ||
            text[length] != '\n')
            return clears;
        clear.text = std::string(text.substr(0, length));
        text.remove_prefix(length + 1);
        clears.push_back(std::move(clear));
    }
    return clears;
}

bool CookieClearFile::write(const std::string& path, const std::vector<CookieClear>& clears,
                            std::string& error) {
    const auto text = format(clears);
    GErrorPtr failed;
    // CONSISTENT and DURABLE: a new file synced, renamed over the old one.
    if (g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                 static_cast<GFileSetContentsFlags>(G_FILE_SET_CONTENTS_CONSISTENT |
                                                                    G_FILE_SET_CONTENTS_DURABLE),
                                 0600, GErrorOut(failed)))
        return true;
    error = failed ? failed->message : "cannot be written";
    return false;
}

std::vector<CookieClear> CookieClearFile::read(const std::string& path) {
    gchar* content = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &content, &size, nullptr))
        return {};
    const GCharPtr owned(content);
    return parse(std::string_view(content, size));
}

void CookieClearFile::remove(const std::string& path) {
    g_unlink(path.c_str());
}

} // namespace korvel
