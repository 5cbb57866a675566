#pragma once

#include <array>
#include <string_view>

namespace korvel {

// The seven places the page may keep something across restarts.
enum class CredField { jw, portal, cxpwd, cxcookie, water, cw, xlpass };

// What one slot is: its keyring account, whether it holds an account pair
// or an opaque text, and the label a keyring manager shows for its item.
struct CredSlot {
    enum class Kind { Pair, Text };

    CredField field;
    std::string_view account;
    Kind kind;
    std::string_view label;

    static const std::array<CredSlot, 7>& all();
    static const CredSlot& of(CredField field);
};

} // namespace korvel
