/*
 * Turns a GLib error's domain and code into a fixed phrase for the user, leaving the error's own
 * text unused. `of` picks a table by domain first, because each domain numbers its codes
 * separately: 1 is "not found" in G_IO_ERROR but "is a directory" in G_FILE_ERROR. The tables
 * share their phrases, so one cause reads the same whichever part of GLib reported it.
 */
#include "services/FailureReason.h"

#include <gio/gio.h>

namespace korvel {
namespace {

// Messages put these straight after a "原因：" label, so each is a bare phrase with no closing
// punctuation.
constexpr const char* kNoSpace = "磁盘空间不足";
constexpr const char* kNoPermission = "没有权限";
constexpr const char* kReadOnly = "那里只能读，不能写";
constexpr const char* kGone = "文件或文件夹已经不在了";
constexpr const char* kNameTooLong = "文件名太长";
constexpr const char* kIsFolder = "那里有一个同名的文件夹";
constexpr const char* kNotFolder = "所选的位置不是文件夹";
constexpr const char* kTooManyFiles = "同时打开的文件太多";
constexpr const char* kNoMemory = "内存不足";
constexpr const char* kBusy = "文件正被占用";
constexpr const char* kExists = "已经有同名的文件";
constexpr const char* kCancelled = "操作被取消了";
constexpr const char* kTimedOut = "等了太久没有回应";
constexpr const char* kReadWrite = "读写磁盘出错";
constexpr const char* kNotSupported = "系统不支持这样做";
constexpr const char* kNoProgram = "找不到应用的程序";
constexpr const char* kNotStarted = "应用没能启动";
constexpr const char* kNoAnswer = "应用没有回应";

const char* ioReason(int code) {
    switch (code) {
    case G_IO_ERROR_NO_SPACE:
        return kNoSpace;
    case G_IO_ERROR_PERMISSION_DENIED:
        return kNoPermission;
    case G_IO_ERROR_READ_ONLY:
        return kReadOnly;
    case G_IO_ERROR_NOT_FOUND:
        return kGone;
    case G_IO_ERROR_FILENAME_TOO_LONG:
    case G_IO_ERROR_INVALID_FILENAME:
        return kNameTooLong;
    case G_IO_ERROR_IS_DIRECTORY:
        return kIsFolder;
    case G_IO_ERROR_NOT_DIRECTORY:
        return kNotFolder;
    case G_IO_ERROR_TOO_MANY_OPEN_FILES:
        return kTooManyFiles;
    case G_IO_ERROR_BUSY:
        return kBusy;
    case G_IO_ERROR_EXISTS:
        return kExists;
    case G_IO_ERROR_CANCELLED:
        return kCancelled;
    case G_IO_ERROR_TIMED_OUT:
        return kTimedOut;
    case G_IO_ERROR_NOT_SUPPORTED:
        return kNotSupported;
    // An error from the bus that GIO could not map to a known code; it gets the same phrase as the
    // G_DBUS_ERROR domain in `of`.
    case G_IO_ERROR_DBUS_ERROR:
        return kNoAnswer;
    default:
        return FailureReason::kUnknown;
    }
}

const char* fileReason(int code) {
    switch (code) {
    case G_FILE_ERROR_NOSPC:
        return kNoSpace;
    case G_FILE_ERROR_ACCES:
    case G_FILE_ERROR_PERM:
        return kNoPermission;
    case G_FILE_ERROR_ROFS:
        return kReadOnly;
    case G_FILE_ERROR_NOENT:
        return kGone;
    case G_FILE_ERROR_NAMETOOLONG:
        return kNameTooLong;
    case G_FILE_ERROR_ISDIR:
        return kIsFolder;
    case G_FILE_ERROR_NOTDIR:
        return kNotFolder;
    // MFILE is the limit of this process and NFILE that of the whole system; the user can do the
    // same about both.
    case G_FILE_ERROR_MFILE:
    case G_FILE_ERROR_NFILE:
        return kTooManyFiles;
    case G_FILE_ERROR_NOMEM:
        return kNoMemory;
    case G_FILE_ERROR_TXTBSY:
        return kBusy;
    case G_FILE_ERROR_EXIST:
        return kExists;
    case G_FILE_ERROR_IO:
        return kReadWrite;
    default:
        return FailureReason::kUnknown;
    }
}

const char* spawnReason(int code) {
    switch (code) {
    // Here the missing file is the program to run, not the user's file, so the phrase is not
    // kGone.
    case G_SPAWN_ERROR_NOENT:
        return kNoProgram;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM:
        return kNoPermission;
    case G_SPAWN_ERROR_NOMEM:
        return kNoMemory;
    // Even an unlisted code says that the process did not start, which tells more than kUnknown.
    default:
        return kNotStarted;
    }
}

} // namespace

std::string FailureReason::of(GQuark domain, int code) {
    // The domain names are macros that call a function to get their quark, so they cannot be case
    // labels in a switch.
    if (domain == G_IO_ERROR)
        return ioReason(code);
    if (domain == G_FILE_ERROR)
        return fileReason(code);
    if (domain == G_SPAWN_ERROR)
        return spawnReason(code);
    // Whatever the bus says, the application did not take the file.
    if (domain == G_DBUS_ERROR)
        return kNoAnswer;
    return kUnknown;
}

} // namespace korvel
