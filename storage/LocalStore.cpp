#include "storage/LocalStore.h"

#include "platform/AppDirs.h"
#include "platform/GObjectPtr.h"
#include "shellkit/WebSession.h"
#include "storage/Bytes.h"
#include "storage/DirectorySize.h"
#include "storage/StorageReport.h"

#include <sys/stat.h>

#include <limits>

namespace korvel {
namespace {

int64_t freeSpace(const std::string& home) {
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(home.c_str()));
    auto info = GObjectPtr<GFileInfo>::adopt(g_file_query_filesystem_info(
        file.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE, nullptr, nullptr));
    if (!info || !g_file_info_has_attribute(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE))
        return 0;
    const guint64 free =
        g_file_info_get_attribute_uint64(info.get(), G_FILE_ATTRIBUTE_FILESYSTEM_FREE);
    return free > static_cast<guint64>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(free);
}

// The web engine's part of the caches, measured as the cache directory's
// walk saw it: a link there counts as the link.
int64_t webCacheSize(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    return S_ISLNK(st.st_mode) ? static_cast<int64_t>(st.st_size) : DirectorySize::of(path);
}

void clearDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    // The removal reports nothing the page could use; a failure is as quiet
    // as a success.
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
    if (*done)
        (*done)();
}

} // namespace

LocalStore::Places LocalStore::Places::ofApp(std::string bundle) {
    return {std::move(bundle), AppDirs::data(), AppDirs::cache(), g_get_home_dir()};
}

std::string LocalStore::info(const Places& places) {
    StorageReport report;
    report.bundle = DirectorySize::of(places.bundle);
    // Each figure counts a file with several names once, as `du -sb` over
    // its directories would: "data" is the data and cache directories
    // together, so it leaves out what the caches' walk counted already.
    DirectorySize::Seen inData;
    if (!places.cache.empty()) {
        report.caches = DirectorySize::of(places.cache, inData);
        const auto webCache =
            takeString(g_build_filename(places.cache.c_str(), kWebCacheDirectory, nullptr));
        report.webview = webCacheSize(webCache);
    }
    report.data = addBytes(DirectorySize::of(places.data, inData), report.caches);
    report.free = places.home.empty() ? 0 : freeSpace(places.home);
    try {
        return report.json();
    } catch (...) {
        return "{}";
    }
}

void LocalStore::clearWebCache(std::function<void()> done) {
    auto* manager = webkit_network_session_get_website_data_manager(WebSession::shared());
    const auto types = static_cast<WebKitWebsiteDataTypes>(
        WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE |
        WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE);
    // A time span of 0 removes everything, however old.
    webkit_website_data_manager_clear(manager, types, 0, nullptr, clearDone,
                                      new std::function<void()>(std::move(done)));
}

} // namespace korvel
