#pragma once

#include "cookies/CookieClear.h"
#include "cookies/CookieKey.h"
#include "platform/GObjectPtr.h"

#include <libsoup/soup.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

using SoupCookiePtr = std::unique_ptr<SoupCookie, FreeWith<soup_cookie_free>>;

// A list of cookies the caller owns, as soup_cookie_jar_all_cookies gives it.
using SoupCookieList = std::unique_ptr<GSList, GSListDeleter<soup_cookie_free>>;

// Rows to write: a cookie is its row's new content, null removes the row.
using CookieRows = std::map<CookieKey, SoupCookiePtr>;

// A row as read: its cookie and when the store last wrote it (real time in
// µs; 0 for a row from before the store noted that).
struct StoredCookie {
    SoupCookiePtr cookie;
    std::int64_t written = 0;
};

// The native cookie store's file: one row for every cookie with an expiry,
// keyed by name, domain and path as the jar keys its cookies. The table is
// the one libsoup's own database jar writes, so an existing file keeps its
// cookies; that jar's writes, however, delete by name and domain alone and
// so lose or bring back same-named cookies of other paths, which is why the
// store keeps its file itself. Its lastAccessed column, which that jar
// leaves empty, holds when this store last wrote the row: what a clear not
// yet in the file is measured against.
//
// One connection, used by one thread at a time (the CookieWriter's). The
// file is in WAL mode with synchronous=FULL: a committed write survives a
// crash of the process and a loss of power alike, and only the writer's
// own thread ever waits for the disk.
class CookieDatabase {
  public:
    enum class Status {
        Ok,
        Locked,  // another connection holds a lock this step needs
        Corrupt, // not a database, or a damaged one
        Failed,  // cannot be opened, read or written: permissions, read-only, disk full
    };
    struct Result {
        Status status = Status::Ok;
        std::string reason; // SQLite's words, for a message
        bool ok() const { return status == Status::Ok; }
    };

    // `keepWaiting` is asked every few milliseconds, while another
    // connection holds a lock, whether to go on waiting for it.
    CookieDatabase(std::string path, std::function<bool()> keepWaiting);
    ~CookieDatabase();
    CookieDatabase(const CookieDatabase&) = delete;
    CookieDatabase& operator=(const CookieDatabase&) = delete;

    const std::string& path() const { return path_; }
    bool isOpen() const { return db_ != nullptr; }

    // Opens the file for writing (creating it), checks that it is a whole
    // database and, with `cookies`, reads every cookie that has not expired,
    // oldest row first. Nothing is written yet.
    Result open(std::vector<StoredCookie>* cookies);
    // Reads a file that cannot be opened for writing (a read-only file, or
    // one in a read-only folder) without writing anything; leaves nothing
    // open.
    Result readOnly(std::vector<StoredCookie>& cookies);
    // Makes the open file ready for writes, once: WAL mode, the table and
    // its index, expired and duplicate rows gone.
    Result prepare();
    // Writes the rows in one transaction: first the rows the clears cover
    // go, then each key's row is replaced by its cookie, or deleted where
    // the cookie is null. The rows are noted as written at `at` (real time
    // in µs), which must be later than every clear the rows come after.
    Result write(const CookieRows& rows, const std::vector<CookieClear>& clears = {},
                 std::int64_t at = 0);
    void close();

    // Renames a file that cannot be read, with its journals, to
    // `path`.corrupt-N, N the first free number. Gives the new name, or ""
    // with `error` set.
    static std::string moveAside(const std::string& path, std::string& error);

  private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    Result result(int code) const;
    Result exec(const char* sql);
    Result prepareStatement(const char* sql, Statement& out);
    Result check();
    Result read(std::vector<StoredCookie>& cookies);
    Result readCopy(std::vector<StoredCookie>& cookies);
    Result readWith(const std::string& name, int flags, std::vector<StoredCookie>& cookies);
    Result step(sqlite3_stmt* statement, const CookieKey& key, SoupCookie* cookie,
                std::int64_t at = 0);
    Result applyClears(const std::vector<CookieClear>& clears);
    Result writeRows(const CookieRows& rows, std::int64_t at);
    void setUp(sqlite3* db);

    std::string path_;
    std::function<bool()> keepWaiting_;
    sqlite3* db_ = nullptr;
    bool prepared_ = false;
    Statement delete_;
    Statement insert_;
};

} // namespace korvel
