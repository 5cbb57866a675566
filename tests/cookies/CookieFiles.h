#pragma once

// Looking into cookie files from outside the store, as another program
// would: their rows, their journal mode, and a lock held by a process of
// its own (COOKIE_FILE_LOCKER).

#include "platform/GObjectPtr.h"

#include <gio/gio.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <tuple>

namespace korvel::test {

using FileRow =
    std::tuple<std::string, std::string, std::string, std::string>; // name domain path value

// The rows in the file now, through a connection of its own.
inline std::set<FileRow> fileRows(const std::string& path) {
    std::set<FileRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, host, path, value FROM moz_cookies", -1, &s, nullptr);
        const auto text = [s](int i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            return std::string(t ? t : "");
        };
        while (s && sqlite3_step(s) == SQLITE_ROW)
            rows.emplace(text(0), text(1), text(2), text(3));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

// Turns a file to a rollback journal, where a writer's lock keeps readers
// out too.
inline void useRollbackJournal(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Another process holding `BEGIN EXCLUSIVE` on the file until release().
class LockHolder {
  public:
    explicit LockHolder(const std::string& path) {
        GErrorPtr error;
        process_ = GObjectPtr<GSubprocess>::adopt(
            g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                           G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                             GErrorOut(error), COOKIE_FILE_LOCKER, path.c_str(), nullptr));
        if (!process_)
            return;
        char said[8] = {};
        gsize read = 0;
        g_input_stream_read_all(g_subprocess_get_stdout_pipe(process_.get()), said, 7, &read,
                                nullptr, nullptr);
        locked_ = std::string(said, read) == "locked\n";
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }
    void release() {
        if (!process_)
            return;
        g_output_stream_close(g_subprocess_get_stdin_pipe(process_.get()), nullptr, nullptr);
        g_subprocess_wait(process_.get(), nullptr, nullptr);
        process_.reset();
        locked_ = false;
    }

  private:
    GObjectPtr<GSubprocess> process_;
    bool locked_ = false;
};

} // namespace korvel::test
