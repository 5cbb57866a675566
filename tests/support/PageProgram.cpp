/*
 * Runs the built binary as a child process on a generated page and learns what the page did from
 * its requests to a loopback server. The server's handler collects request paths in a set, and an
 * asynchronous wait sets a flag when the child ends. Both arrive through the main context, so
 * neither changes until a waiting method iterates it.
 */
#include "PageProgram.h"

#include <csignal>

namespace korvel::test {

using namespace std::chrono_literals;

// The handler uses heard_, which is constructed after server_; this works because no request is
// served until the main context turns.
PageProgram::PageProgram(const TempDir& dir, const std::string& script, const std::string& page)
    : server_([this](SoupServerMessage* msg, const char* path) {
          heard_.insert(path);
          soup_server_message_set_status(msg, 204, nullptr);
      }),
      stderrPath_(dir.path() + "/" + page + ".stderr") {
    // The base address ends at the port, so a reported path must start with "/". An uncaught
    // exception in the test's script also prevents the final '/up'.
    dir.write(page + "/index.html", "<!doctype html><meta charset=utf-8><p>fault<script>\n"
                                    "function report(path) { new Image().src = '" +
                                        server_.url("") + "' + path; }\n" + script +
                                        "\nreport('/up');</script>");
    const auto owned = GObjectPtr<GSubprocessLauncher>::adopt(
        g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    auto* launcher = owned.get();
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (dir.path() + "/data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (dir.path() + "/cache").c_str(), TRUE);
    g_subprocess_launcher_set_stderr_file_path(launcher, stderrPath_.c_str());
    const auto web = dir.path() + "/" + page;
    GErrorPtr error;
    process_ = GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawn(
        launcher, GErrorOut(error), KORVEL_BINARY, "--web", web.c_str(), nullptr));
    if (process_)
        g_subprocess_wait_async(
            process_.get(), nullptr,
            [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
            &ended_);
}

PageProgram::~PageProgram() {
    // The wait callback writes to ended_, so the object must outlive it.
    if (process_ && !ended_) {
        g_subprocess_force_exit(process_.get());
        runUntil([this] { return ended_; }, 10s);
    }
}

bool PageProgram::heard(const std::string& path, std::chrono::seconds limit) {
    return heardWhen([&](const auto& reports) { return reports.contains(path); }, limit);
}

bool PageProgram::heardWhen(const std::function<bool(const std::set<std::string>&)>& done,
                            std::chrono::seconds limit) {
    // The loop also stops when the program ends, so done is asked again to tell a report from an
    // early end.
    return runUntil([&] { return done(heard_) || ended_; }, limit) && done(heard_);
}

void PageProgram::askToQuit() {
    if (process_)
        g_subprocess_send_signal(process_.get(), SIGTERM);
}

bool PageProgram::ended() {
    // The exit queries are valid only once the wait has finished, and death by a signal does not
    // count as clean.
    return process_ && runUntil([this] { return ended_; }, 30s) &&
           g_subprocess_get_if_exited(process_.get()) &&
           g_subprocess_get_exit_status(process_.get()) == 0;
}

void PageProgram::kill() {
    if (!process_ || ended_)
        return;
    g_subprocess_send_signal(process_.get(), SIGKILL);
    runUntil([this] { return ended_; }, 10s);
}

std::string PageProgram::stderrText() const {
    return readFile(stderrPath_);
}

} // namespace korvel::test
