#include "credentials/CredStore.h"

#include "credentials/CredPair.h"
#include "credentials/KeychainStatus.h"
#include "credentials/Keyring.h"
#include "platform/Utf8.h"

namespace korvel {

std::string CredStore::get(Field field) const {
    auto secret = Keyring(waitLimit_).lookup(CredSlot::of(field));
    if (secret.status != KeychainStatus::Success || !Utf8::valid(secret.bytes))
        return {};
    return std::move(secret.bytes);
}

std::string CredStore::put(Field field, std::string_view value) const {
    // The page's text reaches us as UTF-8 already; bytes that are not
    // (possible only from native callers) are refused rather than stored.
    if (!Utf8::valid(value))
        return "fail: 编码不对";
    const int status = Keyring(waitLimit_).store(CredSlot::of(field), value);
    return status == KeychainStatus::Success ? std::string() : KeychainStatus::saveFailure(status);
}

std::string CredStore::save(Field field, std::string_view user, std::string_view pass) const {
    if (user.empty())
        return "fail: 账号是空的";
    const auto text = CredPair::write(user, pass);
    if (!text)
        return "fail: 拼不出内容";
    return put(field, *text);
}

std::string CredStore::load(Field field) const {
    const auto text = get(field);
    return text.empty() ? std::string() : CredPair::read(text);
}

std::string CredStore::state(Field field) const {
    // One read serves both questions.
    const auto text = get(field);
    if (text.empty())
        return "none";
    return CredPair::read(text).empty() ? "broken" : "ok";
}

std::string CredStore::clear(Field field) const {
    // A logout must not be told the password is gone while it stays.
    const int status = Keyring(waitLimit_).clear(CredSlot::of(field));
    return status == KeychainStatus::Success || status == KeychainStatus::ItemNotFound
               ? std::string()
               : KeychainStatus::clearFailure(status);
}

} // namespace korvel
