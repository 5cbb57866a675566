#pragma once

#include "credentials/CredSlot.h"

#include <chrono>
#include <string>
#include <string_view>

namespace korvel {

// The page's slots in the desktop keyring (the Secret Service): account
// pairs and opaque texts that survive a restart. Holds nothing itself; each
// operation is one or two keyring calls, made while the page's synchronous
// call waits, and answers with the text the page gets.
class CredStore {
  public:
    using Field = CredField;

    // How long one keyring call may keep the page waiting. An unlock prompt
    // needs time to be read and answered; a keyring that never answers must
    // not freeze the window for good.
    static constexpr std::chrono::milliseconds kWaitLimit{std::chrono::seconds(30)};

    explicit CredStore(std::chrono::milliseconds waitLimit = kWaitLimit) : waitLimit_(waitLimit) {}

    // The stored text, or "" (none stored, unreadable, or not UTF-8).
    std::string get(Field field) const;
    // "" once stored; "fail: 编码不对" for bytes that are not UTF-8, or the
    // keyring's refusal with its status.
    std::string put(Field field, std::string_view value) const;
    // Stores an account pair; an empty user name is refused.
    std::string save(Field field, std::string_view user, std::string_view pass) const;
    // The pair as {"u","p"}, or "" unless both are non-empty strings.
    std::string load(Field field) const;
    // "none", "broken" (stored, but not a usable pair) or "ok".
    std::string state(Field field) const;
    // Removes the slot's item: "" once it is gone (or there was none), or
    // the keyring's refusal with its status while it may still be there.
    std::string clear(Field field) const;

    std::chrono::milliseconds waitLimit() const { return waitLimit_; }

  private:
    std::chrono::milliseconds waitLimit_;
};

} // namespace korvel
