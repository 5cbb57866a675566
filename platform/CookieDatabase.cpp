/*
 * Keeps cookies that have an expiry in an SQLite table and feeds them back to a libsoup jar. The
 * constructor opens the file, brings the table into shape, clears out stale rows and prepares the
 * two statements that later writes reuse. loadInto() turns rows into cookies, and changed()
 * carries a later change of the jar over as deletes, an insert or both. When the file cannot be
 * opened, db_ is null and both calls do nothing.
 */
#include "platform/CookieDatabase.h"

#include <climits>
#include <ctime>

namespace korvel {
namespace {

const char* column(sqlite3_stmt* row, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, i));
    return text ? text : "";
}

} // namespace

CookieDatabase::CookieDatabase(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        g_warning("cannot open the cookie store %s: %s", path.c_str(), sqlite3_errmsg(db_));
        // SQLite hands back a handle even when opening fails; it supplies the message above and
        // must still be closed.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA secure_delete = 1;");
    exec("CREATE TABLE IF NOT EXISTS moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, "
         "host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, "
         "isHttpOnly INTEGER, sameSite INTEGER)");
    // Files from before the same-site column.
    sqlite3_exec(db_, "ALTER TABLE moz_cookies ADD COLUMN sameSite INTEGER DEFAULT 0", nullptr,
                 nullptr, nullptr);
    // Earlier writers left expired rows and could leave several rows for one
    // cookie; the newest row is the cookie.
    const auto now = std::to_string(static_cast<long long>(std::time(nullptr)));
    exec(("DELETE FROM moz_cookies WHERE expiry <= " + now).c_str());
    // Of rows 3 and 7 with the same name, host and path, MAX(id) is 7, so row 3 goes.
    exec("DELETE FROM moz_cookies WHERE id NOT IN "
         "(SELECT MAX(id) FROM moz_cookies GROUP BY name, host, path)");
    exec("CREATE INDEX IF NOT EXISTS moz_cookies_key ON moz_cookies (name, host, path)");
    delete_ = prepare("DELETE FROM moz_cookies WHERE name = ?1 AND host = ?2 AND path = ?3");
    insert_ =
        prepare("INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, "
                "isSecure, isHttpOnly, sameSite) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6, ?7, ?8)");
}

CookieDatabase::~CookieDatabase() {
    // Statements must be finalized before sqlite3_close(), which refuses to close while one is
    // left; the members' own destructors would run too late.
    delete_.reset();
    insert_.reset();
    if (db_)
        sqlite3_close(db_);
}

bool CookieDatabase::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    g_warning("cookie store: %s", error ? error : "error");
    sqlite3_free(error);
    return false;
}

CookieDatabase::Statement CookieDatabase::prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
        g_warning("cookie store: %s", sqlite3_errmsg(db_));
    // A failed prepare leaves the pointer null, which loadInto() and changed() test for.
    return Statement(statement);
}

void CookieDatabase::loadInto(SoupCookieJar* jar) {
    if (!db_)
        return;
    const Statement rows = prepare("SELECT name, value, host, path, expiry, isSecure, isHttpOnly, "
                                   "sameSite FROM moz_cookies ORDER BY id");
    if (!rows)
        return;
    const long long now = std::time(nullptr);
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        const long long expiry = sqlite3_column_int64(rows.get(), 4);
        if (expiry <= now)
            continue;
        // The row holds an absolute time but soup_cookie_new() takes seconds from now: expiry 1000
        // at time 400 gives 600. The check above keeps this at 1 or more, clear of the values that
        // mean a session or an expired cookie.
        const long long left = expiry - now;
        SoupCookie* cookie = soup_cookie_new(column(rows.get(), 0), column(rows.get(), 1),
                                             column(rows.get(), 2), column(rows.get(), 3),
                                             left > INT_MAX ? INT_MAX : static_cast<int>(left));
        soup_cookie_set_secure(cookie, sqlite3_column_int(rows.get(), 5) != 0);
        soup_cookie_set_http_only(cookie, sqlite3_column_int(rows.get(), 6) != 0);
        soup_cookie_set_same_site_policy(
            cookie, static_cast<SoupSameSitePolicy>(sqlite3_column_int(rows.get(), 7)));
        soup_cookie_jar_add_cookie(jar, cookie); // takes the cookie
    }
}

void CookieDatabase::changed(SoupCookie* old, SoupCookie* now) {
    if (!db_ || !delete_ || !insert_)
        return;
    // Only cookies with an expiry have rows; session cookies cost nothing.
    const bool hadRow = old && soup_cookie_get_expires(old);
    const bool persistent = now && soup_cookie_get_expires(now);
    if (!hadRow && !persistent)
        return;
    // One transaction, so that a crash midway cannot leave the old row deleted and the new one
    // missing.
    exec("BEGIN");
    if (hadRow)
        remove(old);
    if (persistent) {
        // The index is not unique, so a row already under this key would otherwise stay beside the
        // new one, even when there was no old cookie.
        remove(now);
        insert(now);
    }
    exec("COMMIT");
}

void CookieDatabase::remove(SoupCookie* cookie) {
    auto* s = delete_.get();
    sqlite3_bind_text(s, 1, soup_cookie_get_name(cookie), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, soup_cookie_get_domain(cookie), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, soup_cookie_get_path(cookie), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE)
        g_warning("cookie store: %s", sqlite3_errmsg(db_));
    // Without the reset, the next call's binds on this finished statement would be refused.
    sqlite3_reset(s);
}

void CookieDatabase::insert(SoupCookie* cookie) {
    auto* s = insert_.get();
    sqlite3_bind_text(s, 1, soup_cookie_get_name(cookie), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, soup_cookie_get_value(cookie), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, soup_cookie_get_domain(cookie), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 4, soup_cookie_get_path(cookie), -1, SQLITE_TRANSIENT);
    // Needs a cookie with an expiry, which changed() ensures; stored as Unix seconds, as
    // loadInto() compares it.
    sqlite3_bind_int64(s, 5, g_date_time_to_unix(soup_cookie_get_expires(cookie)));
    sqlite3_bind_int(s, 6, soup_cookie_get_secure(cookie) ? 1 : 0);
    sqlite3_bind_int(s, 7, soup_cookie_get_http_only(cookie) ? 1 : 0);
    sqlite3_bind_int(s, 8, soup_cookie_get_same_site_policy(cookie));
    if (sqlite3_step(s) != SQLITE_DONE)
        g_warning("cookie store: %s", sqlite3_errmsg(db_));
    sqlite3_reset(s);
}

} // namespace korvel
