#include "platform/NativeCookieStore.h"

namespace korvel {
namespace {

std::mutex jarMutex;

} // namespace

NativeCookieStore::NativeCookieStore(const std::string& sqlitePath) {
    GCharPtr folder(g_path_get_dirname(sqlitePath.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    jar_ = GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_db_new(sqlitePath.c_str(), FALSE));
    soup_cookie_jar_set_accept_policy(jar_.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
}

NativeCookieStore& NativeCookieStore::initShared(const std::string& sqlitePath) {
    // Deliberately never destroyed: the network thread may use the jar until
    // the very end of the process.
    static auto* const store = new NativeCookieStore(sqlitePath);
    return *store;
}

std::unique_lock<std::mutex> NativeCookieStore::lock() {
    return std::unique_lock(jarMutex);
}

} // namespace korvel
