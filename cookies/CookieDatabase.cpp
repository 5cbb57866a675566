#include "cookies/CookieDatabase.h"

#include "platform/GObjectPtr.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korvel {
namespace {

constexpr auto kLockPoll = std::chrono::milliseconds(5);

const char* text(const char* s) {
    return s ? s : "";
}

// The pointer is SQLite's own and lasts only until the next step, reset or finalisation of the
// statement, so a caller uses or copies it before that. A NULL column reads as empty text.
const char* column(sqlite3_stmt* row, int i) {
    return text(reinterpret_cast<const char*>(sqlite3_column_text(row, i)));
}

CookieDatabase::Status statusOf(int code) {
    // The low byte is the primary code, with extended codes adding detail above it:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return CookieDatabase::Status::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return CookieDatabase::Status::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return CookieDatabase::Status::Corrupt;
    default:
        return CookieDatabase::Status::Failed;
    }
}

bool exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Renames without replacing anything already there.
bool renameNew(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems without the flag: the caller has looked for `to` already.
    if (errno == EINVAL || errno == ENOSYS) {
        if (exists(to)) {
            errno = EEXIST; // the caller tries the next name
            return false;
        }
        return std::rename(from.c_str(), to.c_str()) == 0;
    }
    return false;
}

} // namespace

CookieDatabase::CookieDatabase(std::string path, std::function<bool()> keepWaiting)
    : path_(std::move(path)), keepWaiting_(std::move(keepWaiting)) {}

CookieDatabase::~CookieDatabase() {
    close();
}

void CookieDatabase::close() {
    // Statements go first: sqlite3_close refuses a connection that still has one, which would then
    // stay open. Clearing prepared_ makes the next connection run prepare() again, as its
    // statements and most of its settings do not carry over.
    delete_.reset();
    insert_.reset();
    prepared_ = false;
    if (db_)
        sqlite3_close(std::exchange(db_, nullptr));
}

void CookieDatabase::setUp(sqlite3* db) {
    // Our own waiting rather than sqlite3_busy_timeout, so that the writer
    // can stop waiting at once when the store goes away.
    sqlite3_busy_handler(
        db,
        +[](void* self, int) -> int {
            const auto& keepWaiting = static_cast<CookieDatabase*>(self)->keepWaiting_;
            // A missing function counts as no. Returning 0 ends the wait, and the blocked call
            // comes back as SQLITE_BUSY, hence Locked.
            if (!keepWaiting || !keepWaiting())
                return 0;
            std::this_thread::sleep_for(kLockPoll);
            return 1;
        },
        this);
}

CookieDatabase::Result CookieDatabase::result(int code) const {
    const auto status = statusOf(code);
    if (status == Status::Ok)
        return {};
    // sqlite3_errmsg describes the latest call on the connection, so result() has to run before
    // another one. Without a handle only the code's general text is left.
    return {status, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)};
}

CookieDatabase::Result CookieDatabase::exec(const char* sql) {
    return result(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

CookieDatabase::Result CookieDatabase::prepareStatement(const char* sql, Statement& out) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    out.reset(statement);
    return result(code);
}

CookieDatabase::Result CookieDatabase::open(std::vector<StoredCookie>* cookies) {
    close();
    // SQLite would open such a file read-only without a word, and a
    // read-only connection to a WAL file makes journal files beside it that
    // it cannot take away again: readOnly() reads it instead.
    if (exists(path_) && faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)
        return {Status::Failed, "the file is read-only"};
    sqlite3* db = nullptr;
    const int code =
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    db_ = db;
    if (code != SQLITE_OK) {
        auto failed = result(code);
        close();
        return failed;
    }
    setUp(db_);
    auto outcome = check();
    if (outcome.ok() && cookies)
        outcome = read(*cookies);
    if (!outcome.ok())
        close();
    return outcome;
}

CookieDatabase::Result CookieDatabase::readOnly(std::vector<StoredCookie>& cookies) {
    // A journal with content holds commits the file itself does not have
    // yet. Only a connection that can make or write the journal's index
    // (-shm) reads it, and it would leave that index behind, so the two are
    // read from a private copy. Without one, immutable=1: no lock, and no
    // -shm or -wal made, so the folder stays as it is, even a read-only one.
    struct stat journal;
    if (stat((path_ + "-wal").c_str(), &journal) == 0 && journal.st_size > 0)
        return readCopy(cookies);
    const auto uri =
        "file:" + takeString(g_uri_escape_string(path_.c_str(), "/", FALSE)) + "?immutable=1";
    return readWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, cookies);
}

CookieDatabase::Result CookieDatabase::readCopy(std::vector<StoredCookie>& cookies) {
    const GCharPtr folder(g_dir_make_tmp("korvel-cookies-XXXXXX", nullptr));
    if (!folder)
        return {Status::Failed, "no room for a copy to read its journal"};
    const std::string copy = std::string(folder.get()) + "/cookies.sqlite";
    Result outcome;
    for (const char* part : {"", "-wal"}) {
        gchar* content = nullptr;
        gsize size = 0;
        GErrorPtr error;
        if (!g_file_get_contents((path_ + part).c_str(), &content, &size, GErrorOut(error)) ||
            !g_file_set_contents((copy + part).c_str(), content, static_cast<gssize>(size),
                                 GErrorOut(error)))
            outcome = {Status::Failed, error ? error->message : "cannot copy"};
        g_free(content);
        if (!outcome.ok())
            break;
    }
    if (outcome.ok())
        outcome = readWith(copy, SQLITE_OPEN_READWRITE, cookies);
    for (const char* part : {"", "-wal", "-shm", "-journal"})
        unlink((copy + part).c_str());
    rmdir(folder.get());
    return outcome;
}

CookieDatabase::Result CookieDatabase::readWith(const std::string& name, int flags,
                                                std::vector<StoredCookie>& cookies) {
    close();
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    db_ = db;
    auto outcome = code == SQLITE_OK ? check() : result(code);
    if (outcome.ok())
        outcome = read(cookies);
    close();
    // A read that takes no write lock may see a writer's half-done work:
    // never a reason to move the file aside.
    if (outcome.status == Status::Corrupt)
        outcome.status = Status::Failed;
    return outcome;
}

CookieDatabase::Result CookieDatabase::check() {
    Statement statement;
    if (auto failed = prepareStatement("PRAGMA quick_check(1)", statement); !failed.ok())
        return failed;
    // A damaged database still gives a row here: the first problem found instead of "ok". A file
    // that is no database at all fails with an error code, which result() maps to Corrupt.
    const int code = sqlite3_step(statement.get());
    if (code != SQLITE_ROW)
        return result(code);
    const std::string verdict = column(statement.get(), 0);
    if (verdict != "ok")
        return {Status::Corrupt, verdict};
    return {};
}

CookieDatabase::Result CookieDatabase::read(std::vector<StoredCookie>& cookies) {
    // A new file has no table yet; files from before the same-site column
    // have one without it.
    Statement columns;
    if (auto failed = prepareStatement("PRAGMA table_info(moz_cookies)", columns); !failed.ok())
        return failed;
    bool table = false;
    bool sameSite = false;
    int code;
    while ((code = sqlite3_step(columns.get())) == SQLITE_ROW) {
        table = true;
        sameSite = sameSite || std::strcmp(column(columns.get(), 1), "sameSite") == 0;
    }
    if (code != SQLITE_DONE)
        return result(code);
    if (!table)
        return {};

    Statement rows;
    // The constant 0 stands in for the missing column, so that lastAccessed is field 8 in both
    // queries. Rows come by id, so the newest of several duplicates comes last.
    const char* sql = sameSite ? "SELECT name, value, host, path, expiry, isSecure, isHttpOnly, "
                                 "sameSite, lastAccessed FROM moz_cookies ORDER BY id"
                               : "SELECT name, value, host, path, expiry, isSecure, isHttpOnly, "
                                 "0, lastAccessed FROM moz_cookies ORDER BY id";
    if (auto failed = prepareStatement(sql, rows); !failed.ok())
        return failed;
    const long long now = std::time(nullptr);
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const long long expiry = sqlite3_column_int64(rows.get(), 4);
        // Expired rows are only skipped here; prepare() deletes them. What is left is at least 1,
        // so the lifetime given to soup_cookie_new is never 0 or -1, which have meanings of their
        // own there. With expiry 1060 and now 1000 it is 60 seconds; beyond INT_MAX, some 68
        // years, it is capped.
        if (expiry <= now)
            continue;
        const long long left = expiry - now;
        SoupCookiePtr cookie(soup_cookie_new(column(rows.get(), 0), column(rows.get(), 1),
                                             column(rows.get(), 2), column(rows.get(), 3),
                                             left > INT_MAX ? INT_MAX : static_cast<int>(left)));
        soup_cookie_set_secure(cookie.get(), sqlite3_column_int(rows.get(), 5) != 0);
        soup_cookie_set_http_only(cookie.get(), sqlite3_column_int(rows.get(), 6) != 0);
        soup_cookie_set_same_site_policy(
            cookie.get(), static_cast<SoupSameSitePolicy>(sqlite3_column_int(rows.get(), 7)));
        cookies.push_back({std::move(cookie), sqlite3_column_int64(rows.get(), 8)});
    }
    return result(code);
}

CookieDatabase::Result CookieDatabase::prepare() {
    if (!db_)
        return {Status::Failed, "not open"};
    if (prepared_)
        return {};
    // SQLite may fall back to a read-only connection for a write-protected file although READWRITE
    // was asked for, so a successful open does not prove that writing works.
    if (sqlite3_db_readonly(db_, "main") == 1)
        return {Status::Failed, "the file is read-only"};
    // WAL: readers never wait for the writer. FULL: a commit is on the disk
    // before it counts, so "written" survives a loss of power too; the cost,
    // one sync per batch, falls on the writer's own thread alone.
    Statement mode;
    if (auto failed = prepareStatement("PRAGMA journal_mode = WAL", mode); !failed.ok())
        return failed;
    if (const int code = sqlite3_step(mode.get()); code != SQLITE_ROW)
        return result(code);
    mode.reset();
    if (auto failed = exec("PRAGMA synchronous = FULL; PRAGMA secure_delete = 1"); !failed.ok())
        return failed;

    // IMMEDIATE takes the write lock at the start, so waiting for other connections happens here
    // and not halfway, where a read turning into a write can fail at once.
    if (auto failed = exec("BEGIN IMMEDIATE"); !failed.ok())
        return failed;
    const auto now = std::to_string(static_cast<long long>(std::time(nullptr)));
    // These run again on every new connection, so each has to accept a file that is already in
    // order. Of rows 3 and 7 for one name, host and path, MAX(id) keeps 7.
    const std::string upkeep[] = {
        "CREATE TABLE IF NOT EXISTS moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, "
        "host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, isSecure INTEGER, "
        "isHttpOnly INTEGER, sameSite INTEGER)",
        // Earlier writers left expired rows and could leave several rows for
        // one cookie; the newest row is the cookie.
        "DELETE FROM moz_cookies WHERE expiry <= " + now,
        "DELETE FROM moz_cookies WHERE id NOT IN "
        "(SELECT MAX(id) FROM moz_cookies GROUP BY name, host, path)",
        "CREATE INDEX IF NOT EXISTS moz_cookies_key ON moz_cookies (name, host, path)",
    };
    Result outcome;
    for (const auto& sql : upkeep)
        if (!(outcome = exec(sql.c_str())).ok())
            break;
    if (outcome.ok()) {
        // Files from before the same-site column.
        Statement probe;
        // LIMIT 0 reads no row: a missing column already fails in compiling, as a plain error that
        // maps to Failed. Locked or Corrupt does not lead to ALTER TABLE.
        if (prepareStatement("SELECT sameSite FROM moz_cookies LIMIT 0", probe).status ==
            Status::Failed)
            outcome = exec("ALTER TABLE moz_cookies ADD COLUMN sameSite INTEGER DEFAULT 0");
    }
    if (outcome.ok())
        outcome = exec("COMMIT");
    if (!outcome.ok()) {
        // Some errors, a full disk among them, can make SQLite roll back by itself. Autocommit is
        // then on again and a ROLLBACK would fail; outcome keeps the first error either way.
        if (!sqlite3_get_autocommit(db_))
            exec("ROLLBACK");
        return outcome;
    }
    if (auto failed = prepareStatement(
            "DELETE FROM moz_cookies WHERE name = ?1 AND host = ?2 AND path = ?3", delete_);
        !failed.ok())
        return failed;
    if (auto failed = prepareStatement(
            "INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, isSecure, "
            "isHttpOnly, sameSite) VALUES (?1, ?2, ?3, ?4, ?5, ?9, ?6, ?7, ?8)",
            insert_);
        !failed.ok())
        return failed;
    // Set last, so that after a failure part way the next call starts over.
    prepared_ = true;
    return {};
}

CookieDatabase::Result CookieDatabase::write(const CookieRows& rows,
                                             const std::vector<CookieClear>& clears,
                                             std::int64_t at) {
    if (auto failed = prepare(); !failed.ok())
        return failed;
    if (auto failed = exec("BEGIN IMMEDIATE"); !failed.ok())
        return failed;
    // Clears come before rows, so a cookie set again after a clear is not removed by it. The
    // shared transaction keeps the file from holding one without the other.
    auto outcome = applyClears(clears);
    if (outcome.ok())
        outcome = writeRows(rows, at);
    if (outcome.ok())
        outcome = exec("COMMIT");
    if (!outcome.ok() && !sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    return outcome;
}

// Inside the write's transaction. Clears are rare and the file small: a
// walk over its rows, the rules being more than SQL can say plainly.
CookieDatabase::Result CookieDatabase::applyClears(const std::vector<CookieClear>& clears) {
    if (clears.empty())
        return {};
    Statement rows;
    if (auto failed = prepareStatement("SELECT id, host, lastAccessed FROM moz_cookies", rows);
        !failed.ok())
        return failed;
    // Ids are collected first and deleted after the walk, because changing a table while a SELECT
    // runs over it leaves open which rows it still visits.
    std::vector<sqlite3_int64> doomed;
    int code;
    while ((code = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const std::string_view host = column(rows.get(), 1);
        // NULL, from a row without a noted time, reads as 0 and so counts as older than a clear
        // with a positive time.
        const std::int64_t written = sqlite3_column_int64(rows.get(), 2);
        for (const auto& clear : clears) {
            if (clear.covers(host, written)) {
                doomed.push_back(sqlite3_column_int64(rows.get(), 0));
                break;
            }
        }
    }
    if (code != SQLITE_DONE)
        return result(code);
    rows.reset();
    Statement remove;
    if (auto failed = prepareStatement("DELETE FROM moz_cookies WHERE id = ?1", remove);
        !failed.ok())
        return failed;
    for (const auto id : doomed) {
        sqlite3_bind_int64(remove.get(), 1, id);
        const auto outcome = result(sqlite3_step(remove.get()));
        sqlite3_reset(remove.get());
        if (!outcome.ok())
            return outcome;
    }
    return {};
}

CookieDatabase::Result CookieDatabase::writeRows(const CookieRows& rows, std::int64_t at) {
    for (const auto& [key, cookie] : rows) {
        // Delete and insert instead of an update: this also handles a key with no row yet or with
        // several, and the new row gets the highest id, so reading by id follows the order of
        // writing.
        if (auto failed = step(delete_.get(), key, nullptr); !failed.ok())
            return failed;
        if (cookie)
            if (auto failed = step(insert_.get(), key, cookie.get(), at); !failed.ok())
                return failed;
    }
    return {};
}

CookieDatabase::Result CookieDatabase::step(sqlite3_stmt* s, const CookieKey& key,
                                            SoupCookie* cookie, std::int64_t at) {
    // The two statements number their parameters differently: domain is ?3 in the insert and ?2 in
    // the delete. SQLITE_STATIC makes no copies, so key and cookie must outlive the step; the
    // bindings are cleared before returning. The cookie needs an expiry date, which is read
    // without a check for null.
    if (cookie) {
        sqlite3_bind_text(s, 1, key.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, text(soup_cookie_get_value(cookie)), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, key.domain.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, key.path.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(s, 5, g_date_time_to_unix(soup_cookie_get_expires(cookie)));
        sqlite3_bind_int(s, 6, soup_cookie_get_secure(cookie) ? 1 : 0);
        sqlite3_bind_int(s, 7, soup_cookie_get_http_only(cookie) ? 1 : 0);
        sqlite3_bind_int(s, 8, soup_cookie_get_same_site_policy(cookie));
        sqlite3_bind_int64(s, 9, at);
    } else {
        sqlite3_bind_text(s, 1, key.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, key.domain.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, key.path.c_str(), -1, SQLITE_STATIC);
    }
    const auto outcome = result(sqlite3_step(s));
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return outcome;
}

std::string CookieDatabase::moveAside(const std::string& path, std::string& error) {
    for (int n = 1; n < 10'000; ++n) {
        const auto aside = path + ".corrupt-" + std::to_string(n);
        if (exists(aside))
            continue;
        // With .corrupt-1 taken, .corrupt-2 is tried, and so on up to 9999. A name taken between
        // the look and the rename continues the search; another error ends it and is reported.
        if (!renameNew(path, aside)) {
            if (errno == EEXIST)
                continue; // taken meanwhile
            error = std::strerror(errno);
            return {};
        }
        // The journal belongs to the file it was written for; the shared
        // memory index is rebuilt from it.
        // One that cannot go with it must not be replayed into the new file.
        for (const char* journal : {"-wal", "-journal"})
            if (exists(path + journal) &&
                std::rename((path + journal).c_str(), (aside + journal).c_str()) != 0)
                unlink((path + journal).c_str());
        unlink((path + "-shm").c_str());
        return aside;
    }
    error = "no free name";
    return {};
}

} // namespace korvel
