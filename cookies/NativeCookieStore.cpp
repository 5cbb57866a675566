#include "cookies/NativeCookieStore.h"

#include "cookies/CookieLimits.h"

#include <atomic>
#include <cstdlib>

namespace korvel {
namespace {

std::mutex jarMutex;
std::atomic<NativeCookieStore*> sharedStore{nullptr};

SoupCookieJar* acceptingAll(SoupCookieJar* jar, CookieCaps caps) {
    soup_cookie_jar_set_accept_policy(jar, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    const std::lock_guard guard(jarMutex);
    CookieLimits::keep(jar, caps);
    return jar;
}

} // namespace

NativeCookieStore::NativeCookieStore(const std::string& sqlitePath, CookieFileTiming timing,
                                     CookieCaps caps)
    : jar_(GObjectPtr<SoupCookieJar>::adopt(acceptingAll(soup_cookie_jar_new(), caps))),
      writer_(sqlitePath, jar_.get(), timing) {}

NativeCookieStore& NativeCookieStore::initShared(const std::string& sqlitePath) {
    // Deliberately never destroyed: the network thread may use the jar until
    // the very end of the process. Its file is still brought up to date when
    // the process exits (main returning, or exit()), after the application
    // has shut down.
    static auto* const store = [&] {
        auto* made = new NativeCookieStore(sqlitePath);
        sharedStore = made;
        std::atexit(+[] { sharedStore.load()->writer_.finish(); });
        return made;
    }();
    return *store;
}

NativeCookieStore* NativeCookieStore::shared() {
    return sharedStore;
}

std::unique_lock<std::mutex> NativeCookieStore::lock() {
    return std::unique_lock(jarMutex);
}

} // namespace korvel
