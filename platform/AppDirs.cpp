/*
 * Joins a fixed subdirectory name to the user's data or cache base and creates that directory,
 * open to its owner alone, on each call.
 */
#include "platform/AppDirs.h"

#include "platform/GObjectPtr.h"

#include <glib/gstdio.h>

namespace korvel {
namespace {

std::string ensure(const char* base) {
    std::string dir = takeString(g_build_filename(base, "korvel", nullptr));
    g_mkdir_with_parents(dir.c_str(), 0700);
    return dir;
}

} // namespace

std::string AppDirs::data() {
    return ensure(g_get_user_data_dir());
}
std::string AppDirs::cache() {
    return ensure(g_get_user_cache_dir());
}

} // namespace korvel
