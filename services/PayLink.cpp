/*
 * Builds a payment link by putting an escaped order after a fixed prefix. `link` trims the order
 * and refuses a blank one, then `encode` checks the UTF-8 and walks it one character at a time.
 */
#include "services/PayLink.h"

#include "platform/Utf8.h"
#include "services/Blanks.h"

#include <glib.h>

namespace korvel {
namespace {

// Letters, marks and numbers: the general categories L*, M* and N*.
bool kept(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::string> PayLink::encode(std::string_view order) {
    // Must come before the walk: g_utf8_next_char trusts the lead byte, and a cut-off character
    // could carry it past the end.
    if (!Utf8::valid(order))
        return std::nullopt;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The worst case is three output characters for each byte, so the string never has to grow
    // again.
    out.reserve(order.size() * 3);
    const char* p = order.data();
    const char* const end = p + order.size();
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        if (kept(g_utf8_get_char(p))) {
            out.append(p, next);
        } else {
            // Escapes every byte of the character: "=" is 0x3D, high half 3 and low half D, giving
            // "%3D". A "%" becomes "%25", so encoding twice changes the text.
            for (; p < next; ++p) {
                const auto byte = static_cast<unsigned char>(*p);
                out += '%';
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            }
        }
        p = next;
    }
    return out;
}

std::optional<std::string> PayLink::link(std::string_view order) {
    const auto trimmed = Blanks::trim(order);
    if (trimmed.empty())
        return std::nullopt;
    auto encoded = encode(trimmed);
    if (!encoded)
        return std::nullopt;
    return std::string(kPrefix) + *encoded;
}

} // namespace korvel
