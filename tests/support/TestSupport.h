#pragma once

// Shared pieces of the tests that need a main loop, files or a loopback
// HTTP server. Nothing here needs a display.

#include "platform/GObjectPtr.h"

#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace korvel::test {

// Runs the default main context until `done` holds or `timeout` passes.
// Returns whether `done` held.
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(15));

// Runs the default main context for a while (to let things that must not
// happen have their chance).
void runFor(std::chrono::milliseconds duration);

// A fresh temporary directory, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string write(const std::string& relative, const std::string& content) const;

  private:
    std::string path_;
};

// A libsoup server on 127.0.0.1 with an ephemeral port, on the main context.
// Handlers run on the thread that iterates that context (the test's own).
class LocalServer {
  public:
    using Handler = std::function<void(SoupServerMessage*, const char* path)>;
    explicit LocalServer(Handler handler);
    ~LocalServer();
    std::string url(const std::string& path = "/") const;

  private:
    GObjectPtr<SoupServer> server_;
    Handler handler_;
    std::string base_;
};

// The longest time the default main context went without a turn while this
// lives, and how many turns it took: what a user sees as a frozen window.
class StallMeter {
  public:
    StallMeter();
    ~StallMeter();
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;
    double longestMs() const { return longest_.count() / 1000.0; }
    int turns() const { return turns_; }

  private:
    static gboolean tick(gpointer data);
    std::chrono::steady_clock::time_point last_;
    guint source_ = 0;
    std::chrono::microseconds longest_{0};
    int turns_ = 0;
};

// The process that owns the Secret Service's name on this session's bus,
// or 0 when there is none.
pid_t keyringDaemon();

// The whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// Points the XDG data and cache directories at a private temporary tree so
// that tests never touch a real profile. Call before anything reads them.
void usePrivateDirectories();

} // namespace korvel::test
