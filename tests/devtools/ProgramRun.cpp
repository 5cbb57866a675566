/*
 * Runs a program with its output sent to files, waits for it within time limits, and returns what
 * it printed and how it ended. The wait runs through runUntil, so the caller's condition is
 * checked while the program is still running. A program that does not end in time is killed and
 * reported as not exited.
 */
#include "ProgramRun.h"

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

namespace korvel::test {
namespace {

// A file that cannot be opened reads as an empty text.
std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

ProgramOutput runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, const std::function<bool()>& until,
                         std::chrono::seconds limit, const std::vector<std::string>& unset,
                         const std::vector<std::pair<std::string, std::string>>& set) {
    const std::string outPath = dir + "/stdout.txt";
    const std::string errPath = dir + "/stderr.txt";
    auto launcher =
        GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE));
    g_subprocess_launcher_set_stdout_file_path(launcher.get(), outPath.c_str());
    g_subprocess_launcher_set_stderr_file_path(launcher.get(), errPath.c_str());
    // Removals come first, so a name in both lists ends up set.
    for (const auto& name : unset)
        g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
    for (const auto& [name, value] : set)
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);

    // Only borrows the strings, which outlive the call; spawning needs the closing null.
    std::vector<const char*> argv{binary.c_str()};
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    GErrorPtr error;
    auto process = GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawnv(launcher.get(), argv.data(), GErrorOut(error)));
    ProgramOutput output;
    if (!process)
        return output;

    // The flag outlives this call in case the process outlives every bound.
    auto endedFlag = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process.get(), nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            // The callback owns this heap copy of the pointer and deletes it.
            auto* flag = static_cast<std::shared_ptr<bool>*>(data);
            **flag = true;
            delete flag;
        },
        new std::shared_ptr<bool>(endedFlag));
    const bool& ended = *endedFlag;
    if (until) {
        runUntil([&] { return ended || until(); }, limit);
        // Reached when the condition holds or the limit has passed; either way the program gets 30
        // more seconds to end.
        if (!ended)
            g_subprocess_send_signal(process.get(), SIGTERM);
        output.exited = runUntil([&] { return ended; }, std::chrono::seconds(30));
    } else {
        output.exited = runUntil([&] { return ended; }, limit);
    }
    if (!output.exited) {
        g_subprocess_force_exit(process.get());
        // Gives the wait a chance to finish; exited stays false.
        runUntil([&] { return ended; }, std::chrono::seconds(10));
    } else if (g_subprocess_get_if_exited(process.get())) {
        // Skipped for a program ended by a signal, which has no exit status.
        output.status = g_subprocess_get_exit_status(process.get());
    }
    output.out = readAll(outPath);
    output.err = readAll(errPath);
    return output;
}

} // namespace korvel::test
