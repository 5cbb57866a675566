/*
 * Connects the learning platform's commands to CxCrypto, with the native cookie jar as their
 * shared state. The two commands that bring cookies into that jar go through
 * CookieCommands::routeWritten, so their answers wait for the cookie file; the others answer at
 * once.
 */
#include "bridge/CxCommands.h"

#include "bridge/CookieCommands.h"
#include "credentials/CxCrypto.h"
#include "platform/BuildSettings.h"

namespace korvel {
namespace {

using Args = CommandTable::Args;

} // namespace

void CxCommands::route(CommandTable& table, WebCookieCache& web) {
    table.route("cxAes", [](const Args& a) {
        return CxCrypto::aesB64(CommandTable::arg(a, 0), settings::kLearningCipherKey);
    });
    table.route("cxDumpCookies",
                [](const Args&) { return CxCrypto::dumpCookies(CookieJar::native()); });
    CookieCommands::routeWritten(table, "cxLoadCookies", [](const Args& a) {
        return std::to_string(CxCrypto::loadCookies(CookieJar::native(), CommandTable::arg(a, 0),
                                                    settings::kLearningDomain));
    });
    table.route("cxHasLogin", [](const Args&) {
        return std::string(CxCrypto::hasLogin(CookieJar::native()) ? "1" : "0");
    });
    // `web` is held by reference and must outlive the table's handlers; the numeric result reaches
    // the page as decimal text.
    CookieCommands::routeWritten(table, "cxSyncWeb", [&web](const Args&) {
        return std::to_string(CxCrypto::syncFromWeb(
            CookieJar::native(), web, settings::kLearningDomain, settings::kLearningHosts));
    });
}

} // namespace korvel
