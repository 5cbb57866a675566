/*
 * Loads cookies from a database file into a libsoup jar, then passes the jar's later changes back
 * to that database. One mutex serves every store, and an atomic pointer publishes the shared one.
 */
#include "platform/NativeCookieStore.h"

#include "platform/Signal.h"

#include <atomic>

namespace korvel {
namespace {

std::mutex jarMutex;
std::atomic<NativeCookieStore*> sharedStore{nullptr};

// Returns its argument so that the folder is made inside the initializer list, before database_
// receives the path.
std::string makingFolder(const std::string& path) {
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    return path;
}

} // namespace

NativeCookieStore::NativeCookieStore(const std::string& sqlitePath)
    : database_(makingFolder(sqlitePath)),
      jar_(GObjectPtr<SoupCookieJar>::adopt(soup_cookie_jar_new())) {
    soup_cookie_jar_set_accept_policy(jar_.get(), SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
    const auto guard = lock();
    database_.loadInto(jar_.get());
    // Connected after the load, so cookies just read are not reported back to the database as
    // changes.
    changed_ = connectSignal<&CookieDatabase::changed>(jar_.get(), "changed", &database_);
}

NativeCookieStore::~NativeCookieStore() {
    changed_.disconnect();
}

NativeCookieStore& NativeCookieStore::initShared(const std::string& sqlitePath) {
    // Deliberately never destroyed: the network thread may use the jar until
    // the very end of the process.
    static auto* const store = new NativeCookieStore(sqlitePath);
    sharedStore = store;
    return *store;
}

NativeCookieStore* NativeCookieStore::shared() {
    return sharedStore;
}

std::unique_lock<std::mutex> NativeCookieStore::lock() {
    return std::unique_lock(jarMutex);
}

} // namespace korvel
