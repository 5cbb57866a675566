/*
 * Finds or makes a per-user directory and writes files into it for other programs. Each write
 * looks the directory up again through path(), which tries the runtime directory first and then
 * the system's temporary one. Nothing is remembered between calls, and failures come back as
 * values.
 */
#include "platform/PrivateTempDir.h"

#include "platform/GObjectPtr.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {
namespace {

// Ours, a directory, no link, nobody else may look in.
bool safe(const std::string& dir) {
    struct stat st = {};
    // lstat rather than stat: a link under this name is judged as a link and fails S_ISDIR.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    // 0700 & 0077 is 0 and passes; 0750 & 0077 is 0050 and fails.
    return (st.st_mode & 0077) == 0;
}

std::optional<std::string> ensure(const std::string& dir) {
    // EEXIST is the usual case after the first call; safe() then decides about what is there.
    if (g_mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    return safe(dir) ? std::optional(dir) : std::nullopt;
}

} // namespace

std::optional<std::string> PrivateTempDir::path() {
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime && safe(runtime)) {
        if (auto dir = ensure(takeString(g_build_filename(runtime, "korvel", nullptr))))
            return dir;
    }
    const auto name = "korvel-" + std::to_string(getuid());
    return ensure(takeString(g_build_filename(g_get_tmp_dir(), name.c_str(), nullptr)));
}

PrivateTempDir::Written PrivateTempDir::write(std::string_view name, std::string_view contents) {
    const auto dir = path();
    if (!dir)
        return {{}, "没有安全的临时目录"};
    const std::string file =
        takeString(g_build_filename(dir->c_str(), std::string(name).c_str(), nullptr));
    GErrorPtr error;
    if (!g_file_set_contents_full(file.c_str(), contents.data(),
                                  static_cast<gssize>(contents.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, GErrorOut(error)))
        return error ? Written{{}, error->message, error->domain, error->code}
                     : Written{{}, "写不进文件"};
    return {file, {}};
}

} // namespace korvel
