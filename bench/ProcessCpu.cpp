/*
 * Takes this process's time straight from its CPU clock, and its descendants' from a single pass
 * over /proc. That pass stores a row per process id; a walk down the parent links then picks the
 * rows that count. Nothing is kept between calls.
 */
#include "ProcessCpu.h"

#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvel::bench {
namespace {

struct Row {
    long parent = 0;
    double ms = 0;
};

// One /proc/<pid>/stat: the parent and the user and system time. The name
// in parentheses may hold spaces, so the fields are read after its end.
bool readStat(const std::string& pid, Row& row) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return false;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    std::string skip;
    // State and parent are fields 3 and 4, so skipping nine leads to 14 and 15, user and system
    // time.
    for (int i = 0; i < 9; ++i) // pgrp … cmajflt
        fields >> skip;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    if (!fields)
        return false;
    row.parent = parent;
    // At 100 ticks a second, 250 ticks give 2500 ms.
    row.ms =
        static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

} // namespace

double ProcessCpu::selfMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ProcessCpu::descendantsMs() {
    std::map<long, Row> rows;
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Only all-digit names are processes, and std::stol below would throw on others.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            Row row;
            // A process that exits before its file is read is left out.
            if (readStat(name, row))
                rows[std::stol(name)] = row;
        }
        closedir(dir);
    }
    double total = 0;
    // The walk starts here without adding this process's own time. With 11 a child of 10 and 12 of
    // 11, starting at 10 adds 11, then 12.
    std::vector<long> parents{static_cast<long>(getpid())};
    while (!parents.empty()) {
        const long parent = parents.back();
        parents.pop_back();
        for (const auto& [pid, row] : rows)
            if (row.parent == parent) {
                total += row.ms;
                parents.push_back(pid);
            }
    }
    return total;
}

} // namespace korvel::bench
