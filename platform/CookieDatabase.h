#pragma once

#include <libsoup/soup.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace korvel {

// The native cookie store's file: one row for every cookie with an expiry,
// keyed by name, domain and path as the jar keys its cookies. The table is
// the one libsoup's own database jar writes, so an existing file keeps its
// cookies; that jar's writes, however, delete by name and domain alone and
// so lose or bring back same-named cookies of other paths, which is why the
// store keeps its file itself.
class CookieDatabase {
  public:
    // Opens or creates the file, dropping expired rows and duplicates.
    explicit CookieDatabase(const std::string& path);
    ~CookieDatabase();
    CookieDatabase(const CookieDatabase&) = delete;
    CookieDatabase& operator=(const CookieDatabase&) = delete;

    bool isOpen() const { return db_ != nullptr; }

    // Adds every stored cookie that has not expired to `jar`. Connect
    // changed() only afterwards, or the rows are written again.
    void loadInto(SoupCookieJar* jar);

    // Mirrors one change of the jar (its "changed" signal): the old cookie's
    // row goes, the new one's comes when it has an expiry.
    void changed(SoupCookie* old, SoupCookie* now);

  private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    bool exec(const char* sql);
    Statement prepare(const char* sql);
    void remove(SoupCookie* cookie);
    void insert(SoupCookie* cookie);

    sqlite3* db_ = nullptr;
    Statement delete_;
    Statement insert_;
};

} // namespace korvel
