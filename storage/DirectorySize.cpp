#include "storage/DirectorySize.h"

#include "storage/Bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace korvel {
namespace {

// Directories deeper than this below the top are reopened from the deepest
// one kept open, step by step, so a pathological tree cannot use up the
// process's file descriptors.
constexpr size_t kOpenLevels = 128;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int64_t sizeOf(const struct stat& st) {
    return st.st_size < 0 ? 0 : static_cast<int64_t>(st.st_size);
}

struct Level {
    DIR* dir = nullptr; // null past kOpenLevels
    std::string name;
    std::vector<std::string> subdirectories;
    size_t next = 0;
};

// Counts every entry of the open directory `fd` (which it takes) and notes
// its subdirectories; the directory stays open when `keep`.
int64_t readLevel(int fd, Level& level, bool keep) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    int64_t total = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // Vanished or unreadable since the listing: it counts nothing.
        if (fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        total = addBytes(total, sizeOf(st));
        if (S_ISDIR(st.st_mode))
            level.subdirectories.emplace_back(name);
    }
    if (keep)
        level.dir = dir;
    else
        closedir(dir);
    return total;
}

// Opens `name` inside the deepest level; never through a link, even when
// the walk must step down from an ancestor that is still open.
int openChild(const std::vector<Level>& levels, const std::string& name) {
    if (levels.back().dir)
        return openat(::dirfd(levels.back().dir), name.c_str(), kDirectoryFlags);
    size_t open = levels.size() - 1;
    while (!levels[open].dir)
        --open;
    int fd = ::dirfd(levels[open].dir);
    for (size_t i = open + 1; i <= levels.size(); ++i) {
        const auto& step = i < levels.size() ? levels[i].name : name;
        const int next = openat(fd, step.c_str(), kDirectoryFlags);
        if (i > open + 1)
            close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    return fd;
}

int64_t walk(int topFd) {
    std::vector<Level> levels(1);
    int64_t total = readLevel(topFd, levels.back(), true);
    while (!levels.empty()) {
        auto& level = levels.back();
        if (level.next == level.subdirectories.size()) {
            if (level.dir)
                closedir(level.dir);
            levels.pop_back();
            continue;
        }
        auto name = std::move(level.subdirectories[level.next++]);
        // Gone, replaced by a link, or not ours to read: its own size was
        // counted with its parent's entries, and that is all.
        const int fd = openChild(levels, name);
        if (fd < 0)
            continue;
        Level child;
        child.name = std::move(name);
        total = addBytes(total, readLevel(fd, child, levels.size() < kOpenLevels));
        levels.push_back(std::move(child));
    }
    return total;
}

} // namespace

int64_t DirectorySize::fileSize(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? sizeOf(st) : 0;
}

int64_t DirectorySize::of(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return fileSize(path);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : walk(fd);
}

} // namespace korvel
