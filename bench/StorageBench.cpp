// Prints what the storage report's walk costs beside `du -sb` on the same
// tree in the same run: a chain of 10,000 folders one inside the other, a
// tree of 100,000 files, and 1,000,000 empty files.

#include "TestSupport.h"
#include "storage/DirectorySize.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr int kChainDepth = 10'000;
constexpr int kFiles = 100'000;
constexpr int kEmptyDirectories = 1'000;
constexpr int kEmptyPerDirectory = 1'000;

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

// One folder inside the other, each step made from the last one's
// descriptor: the whole path is far longer than any path the system takes.
void growChain(const std::string& top, int depth) {
    mkdir(top.c_str(), 0700);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0700);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
}

// Folders of empty files, made without writing anything.
void growEmpty(const std::string& top) {
    mkdir(top.c_str(), 0700);
    for (int a = 0; a < kEmptyDirectories; ++a) {
        const auto dir = top + "/e" + std::to_string(a);
        mkdir(dir.c_str(), 0700);
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int b = 0; b < kEmptyPerDirectory && fd >= 0; ++b) {
            const int file =
                openat(fd, ("f" + std::to_string(b)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (file >= 0)
                close(file);
        }
        if (fd >= 0)
            close(fd);
    }
}

bool run(std::vector<const char*> argv, std::string* out = nullptr) {
    argv.push_back(nullptr);
    char* text = nullptr;
    int status = 0;
    const bool ran =
        g_spawn_sync(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                     nullptr, nullptr, out ? &text : nullptr, nullptr, &status, nullptr);
    if (out)
        *out = text ? text : "";
    g_free(text);
    return ran && g_spawn_check_wait_status(status, nullptr);
}

// rm copes with any depth; the standard library's removal does not.
void removeTree(const std::string& top) {
    run({"rm", "-rf", top.c_str()});
}

long long duBytes(const std::string& top) {
    std::string out;
    return run({"du", "-sb", top.c_str()}, &out) ? std::atoll(out.c_str()) : -1;
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peakKiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Times the walk and du alternately, so both see the same warm caches, and
// prints both; false when they disagree on the size.
bool compare(const char* what, const std::string& top, int runs) {
    int64_t walked = 0;
    long long du = 0;
    std::vector<double> walk, duRuns;
    for (int i = 0; i < runs; ++i) {
        walk.push_back(millisecondsOf([&] { walked = DirectorySize::of(top); }));
        duRuns.push_back(millisecondsOf([&] { du = duBytes(top); }));
    }
    struct stat st;
    lstat(top.c_str(), &st);
    std::printf("storage walk, %s, median of %d runs:\n", what, runs);
    std::printf("  DirectorySize::of %9.1f ms  (%lld bytes below the top)\n", median(walk),
                static_cast<long long>(walked));
    std::printf("  du -sb            %9.1f ms  (%lld bytes, the top's own %lld included)\n",
                median(duRuns), du, static_cast<long long>(st.st_size));
    std::printf("  ratio walk / du   %9.2f\n", median(walk) / median(duRuns));
    std::printf("  peak memory so far %8ld KiB\n", peakKiB());
    std::fflush(stdout);
    return walked + st.st_size == du;
}

} // namespace

int main() {
    TempDir dir;
    bool agreed = true;

    const auto chain = dir.path() + "/chain";
    growChain(chain, kChainDepth);
    agreed &= compare("a chain of 10,000 folders", chain, 3);
    removeTree(chain);

    const auto tree = dir.path() + "/tree";
    grow(tree);
    agreed &= compare("100,000 files in 1,010 directories", tree, 9);
    removeTree(tree);

    const auto empty = dir.path() + "/empty";
    growEmpty(empty);
    agreed &= compare("1,000,000 empty files in 1,000 directories", empty, 5);
    removeTree(empty);
    return agreed ? 0 : 1;
}
