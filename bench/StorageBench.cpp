// Prints what the storage report's walk costs on a tree of 100,000 files,
// beside `du -sb` on the same tree in the same run.

#include "TestSupport.h"
#include "storage/DirectorySize.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace korvel;
using namespace korvel::test;

namespace {

constexpr int kFiles = 100'000;
constexpr int kRuns = 9;

// 10 directories of 100 directories of 100 files, of 0 to 4 KiB each.
void grow(const std::string& top) {
    int made = 0;
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 100; ++b) {
            const auto dir = top + "/a" + std::to_string(a) + "/b" + std::to_string(b);
            g_mkdir_with_parents(dir.c_str(), 0700);
            for (int c = 0; c < 100 && made < kFiles; ++c, ++made)
                std::ofstream(dir + "/f" + std::to_string(c), std::ios::binary)
                    << std::string(made * 37 % 4097, 'x');
        }
    }
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

long long duBytes(const std::string& top) {
    const char* argv[] = {"du", "-sb", top.c_str(), nullptr};
    char* out = nullptr;
    int status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, nullptr, &status, nullptr))
        return -1;
    const long long bytes = out ? std::atoll(out) : -1;
    g_free(out);
    return bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    TempDir dir;
    const auto top = dir.path() + "/tree";
    grow(top);

    int64_t walked = 0;
    long long du = 0;
    std::vector<double> walk, duRuns;
    // Alternated, so both see the same warm caches.
    for (int i = 0; i < kRuns; ++i) {
        walk.push_back(millisecondsOf([&] { walked = DirectorySize::of(top); }));
        duRuns.push_back(millisecondsOf([&] { du = duBytes(top); }));
    }
    struct stat st;
    lstat(top.c_str(), &st);
    std::printf("storage walk, %d files in 1,010 directories, median of %d runs:\n", kFiles, kRuns);
    std::printf("  DirectorySize::of %8.1f ms  (%lld bytes below the top)\n", median(walk),
                static_cast<long long>(walked));
    std::printf("  du -sb            %8.1f ms  (%lld bytes, the top's own %lld included)\n",
                median(duRuns), du, static_cast<long long>(st.st_size));
    std::printf("  ratio walk / du   %8.2f\n", median(walk) / median(duRuns));
    return walked + st.st_size == du ? 0 : 1;
}
