/*
 * Binds command names to the cipher and cookie functions of CxCrypto and turns their results into
 * strings: counts in decimal, the login check as "1" or "0".
 */
#include "credentials/CxCommands.h"

#include "credentials/CxCrypto.h"
#include "platform/BuildSettings.h"
#include "platform/NativeCookieStore.h"

namespace korvel {
namespace {

using Args = CommandTable::Args;

// Runs inside the handlers, not at registration, so each command that needs the shared store looks
// it up afresh.
CookieJar nativeJar() {
    auto* store = NativeCookieStore::shared();
    return CookieJar(store ? store->jar() : nullptr);
}

} // namespace

void CxCommands::route(CommandTable& table, WebCookieCache& web) {
    table.route("cxAes", [](const Args& a) {
        return CxCrypto::aesB64(CommandTable::arg(a, 0), settings::kLearningCipherKey);
    });
    table.route("cxDumpCookies", [](const Args&) { return CxCrypto::dumpCookies(nativeJar()); });
    table.route("cxLoadCookies", [](const Args& a) {
        return std::to_string(
            CxCrypto::loadCookies(nativeJar(), CommandTable::arg(a, 0), settings::kLearningDomain));
    });
    table.route("cxHasLogin", [](const Args&) {
        return std::string(CxCrypto::hasLogin(nativeJar()) ? "1" : "0");
    });
    // Held by reference: the cache must outlive the table's use of this handler.
    table.route("cxSyncWeb", [&web](const Args&) {
        return std::to_string(CxCrypto::syncFromWeb(nativeJar(), web, settings::kLearningDomain,
                                                    settings::kLearningHosts));
    });
}

} // namespace korvel
