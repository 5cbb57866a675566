#pragma once

// The built program run as a person runs it from a terminal, with what it
// writes on stdout and stderr kept in files.

#include "TestSupport.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvel::test {

struct ProgramOutput {
    bool exited = false; // by itself or after the signal, within the bounds
    int status = -1;     // the exit status when it exited
    std::string out;
    std::string err;
};

// Runs KORVEL_BINARY with `args` in `dir`. When `until` is given the run is
// ended with SIGTERM once it holds (or after `limit`); otherwise the program
// is expected to end by itself within `limit`. `unset` names variables
// removed from the program's environment, `set` pairs added to it.
ProgramOutput runProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::string& dir, const std::function<bool()>& until,
                         std::chrono::seconds limit, const std::vector<std::string>& unset = {},
                         const std::vector<std::pair<std::string, std::string>>& set = {});

} // namespace korvel::test
