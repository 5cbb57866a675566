#include "TestSupport.h"

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace korvel::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A ticking source keeps the blocking iteration from sleeping past the deadline.
    const GSourceFunc keepTicking = [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; };
    const guint tick = g_timeout_add(10, keepTicking, nullptr);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

void runFor(std::chrono::milliseconds duration) {
    // The predicate never holds, so the loop runs for the whole duration.
    runUntil([] { return false; }, duration);
}

TempDir::TempDir() : path_(takeString(g_dir_make_tmp("korvel-test-XXXXXX", nullptr))) {}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error)
        g_warning("could not remove %s: %s", path_.c_str(), error.message().c_str());
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const auto file = path_ + "/" + relative;
    const auto dir = takeString(g_path_get_dirname(file.c_str()));
    g_mkdir_with_parents(dir.c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so a reader can open the file
    // as soon as the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

LocalServer::LocalServer(Handler handler)
    : server_(GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr))),
      handler_(std::move(handler)) {
    // A null path registers the handler for every request path.
    soup_server_add_handler(
        server_.get(), nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
            static_cast<LocalServer*>(self)->handler_(msg, path);
        },
        this, nullptr);
    GErrorPtr error;
    // Port 0 lets the system pick a free port; the real one is read back from the server's URI
    // below.
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, GErrorOut(error)))
        g_error("cannot listen: %s", error->message);
    GSList* uris = soup_server_get_uris(server_.get());
    auto* uri = static_cast<GUri*>(uris->data);
    base_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

LocalServer::~LocalServer() {
    soup_server_disconnect(server_.get());
}

std::string LocalServer::url(const std::string& path) const {
    return base_ + path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void usePrivateDirectories() {
    static TempDir root; // removed when the process ends
    // Made up front: not every reader creates its base directory (Mesa's shader
    // cache only makes its own folder, and warns when the cache home is missing).
    const std::pair<const char*, const char*> homes[] = {{"XDG_DATA_HOME", "/data"},
                                                         {"XDG_CACHE_HOME", "/cache"}};
    for (const auto& [variable, folder] : homes) {
        const auto dir = root.path() + folder;
        g_mkdir_with_parents(dir.c_str(), 0700);
        g_setenv(variable, dir.c_str(), TRUE);
    }
}

// last_ starts at construction, so the time before the first tick counts as a gap too.
StallMeter::StallMeter()
    : last_(std::chrono::steady_clock::now()), source_(g_timeout_add(2, &StallMeter::tick, this)) {}

StallMeter::~StallMeter() {
    g_source_remove(source_);
}

gboolean StallMeter::tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const auto now = std::chrono::steady_clock::now();
    // The gap includes the timer's own 2 ms interval. A callback that blocks for 50 ms shows as
    // about 50 ms at the next tick; a stall with no tick after it is not counted.
    self->longest_ = std::max(
        self->longest_, std::chrono::duration_cast<std::chrono::microseconds>(now - self->last_));
    self->last_ = now;
    ++self->turns_;
    return G_SOURCE_CONTINUE;
}

pid_t keyringDaemon() {
    GErrorPtr error;
    auto bus = GObjectPtr<GDBusConnection>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, GErrorOut(error)));
    if (!bus)
        return 0;
    // The bus answers with an error when nobody owns the name, which leaves reply null and gives
    // 0.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, GErrorOut(error));
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return static_cast<pid_t>(pid);
}

} // namespace korvel::test
