#pragma once

// The built program on a page of the test's, with data, cache and config
// directories of the test's. The page tells the test what it did by calling
// report(path), a request to a loopback server that the test hears.

#include "TestSupport.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace korvel::test {

class PageProgram {
  public:
    // Writes `dir`/`page`/index.html with `script` and starts the program
    // on it, with XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME under
    // `dir` ("data", "cache", "config"); its stderr
    // goes to `dir`/`page`.stderr. The page reports "/up" once its script
    // has run.
    PageProgram(const TempDir& dir, const std::string& script, const std::string& page = "web");
    // Ends the program if it still runs.
    ~PageProgram();
    PageProgram(const PageProgram&) = delete;
    PageProgram& operator=(const PageProgram&) = delete;

    // Waits until the page has reported `path` (false if the program ended
    // or the time ran out first).
    bool heard(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(60));
    // Waits until `done` holds for what was reported so far.
    bool heardWhen(const std::function<bool(const std::set<std::string>&)>& done,
                   std::chrono::seconds limit = std::chrono::seconds(60));
    const std::set<std::string>& reports() const { return heard_; }

    // Asks the program to quit as the desktop does.
    void askToQuit();
    // Whether it ended cleanly, within 30 s.
    bool ended();
    // SIGKILL, and waits for the end.
    void kill();

    std::string stderrText() const;

  private:
    LocalServer server_;
    std::set<std::string> heard_;
    std::string stderrPath_;
    GObjectPtr<GSubprocess> process_;
    bool ended_ = false;
};

} // namespace korvel::test
