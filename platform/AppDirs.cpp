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

std::string AppDirs::saveFolder() {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
}

} // namespace korvel
