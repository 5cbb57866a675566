#include "storage/DirectorySize.h"

#include "storage/Bytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace korvel {
namespace {

// Directories kept open below the top. Deeper ones close their oldest open
// ancestors, which are found again through ".." on the way back up, so a
// pathological tree can neither use up the process's file descriptors nor
// make the walk reopen long paths.
constexpr size_t kOpenLevels = 64;

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Enough for a few thousand names per read of a listing.
constexpr size_t kListingBuffer = 128 * 1024;

int64_t sizeOf(const struct stat& st) {
    return st.st_size < 0 ? 0 : static_cast<int64_t>(st.st_size);
}

// A directory on the walk's way down. Its listing is read whole when it is
// opened, so it can be closed and found again without losing its place.
struct Level {
    int fd = -1; // -1 while closed to keep the open ones bounded
    dev_t dev = 0;
    ino_t ino = 0;
    // Each subdirectory as its name, a NUL, then its dev_t and ino_t as the
    // listing's stat saw them: one allocation per directory, not per name.
    std::string subdirectories;
    size_t next = 0; // where the next subdirectory starts in `subdirectories`

    void note(std::string_view name, const struct stat& st) {
        subdirectories.append(name);
        subdirectories.push_back('\0');
        subdirectories.append(reinterpret_cast<const char*>(&st.st_dev), sizeof st.st_dev);
        subdirectories.append(reinterpret_cast<const char*>(&st.st_ino), sizeof st.st_ino);
    }

    bool done() const { return next == subdirectories.size(); }

    // The next subdirectory's name (valid until `subdirectories` changes),
    // and its identity in `dev` and `ino`.
    const char* take(dev_t& dev, ino_t& ino) {
        const char* name = subdirectories.data() + next;
        next += std::strlen(name) + 1;
        std::memcpy(&dev, subdirectories.data() + next, sizeof dev);
        next += sizeof dev;
        std::memcpy(&ino, subdirectories.data() + next, sizeof ino);
        next += sizeof ino;
        return name;
    }
};

class Walk {
  public:
    Walk(DirectorySize::Seen& seen, const DirectorySize::Listed& listed)
        : seen_(seen), listed_(listed) {}

    // Everything below the open directory `topFd`, which it closes.
    int64_t run(int topFd) {
        levels_.emplace_back().fd = topFd;
        int64_t total = list(levels_.back());
        while (!levels_.empty()) {
            if (levels_.back().done()) {
                climb();
                continue;
            }
            dev_t dev;
            ino_t ino;
            const char* name = levels_.back().take(dev, ino);
            // Gone, replaced by a link or a file, or not ours to read: its
            // own size was counted with its parent's entries, and that is all.
            const int fd = openat(levels_.back().fd, name, kDirectoryFlags);
            if (fd < 0)
                continue;
            auto& child = levels_.emplace_back();
            child.fd = fd;
            child.dev = dev;
            child.ino = ino;
            total = addBytes(total, list(child));
            if (listed_)
                listed_(levels_.size() - 1);
            if (levels_.size() - firstOpen_ > kOpenLevels) {
                close(levels_[firstOpen_].fd);
                levels_[firstOpen_++].fd = -1;
            }
        }
        return total;
    }

  private:
    // Counts every entry of `level` with one stat each and notes its
    // subdirectories. A listing that fails part way counts what it read.
    int64_t list(Level& level) {
        int64_t total = 0;
        for (;;) {
            const ssize_t read = getdents64(level.fd, buffer_.get(), kListingBuffer);
            if (read <= 0)
                return total;
            for (ssize_t at = 0; at < read;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at);
                at += entry->d_reclen;
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat st;
                // Vanished or unreadable since the listing: it counts nothing.
                if (fstatat(level.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISDIR(st.st_mode))
                    level.note(name, st);
                else if (st.st_nlink > 1 && !seen_.first(st.st_dev, st.st_ino))
                    continue;
                total = addBytes(total, sizeOf(st));
            }
        }
    }

    // Leaves the deepest level for its parent, opening the parent again
    // through ".." when it was closed.
    void climb() {
        const int fd = levels_.back().fd;
        levels_.pop_back();
        if (!levels_.empty() && levels_.back().fd < 0 && !reopen(levels_.back(), fd)) {
            // Moved while the walk was below it: ".." is somewhere else now.
            // What the closed ancestors had left is left out, and the walk
            // goes on from the top, the one level that is still open.
            levels_.resize(1);
            firstOpen_ = 1;
        }
        close(fd);
    }

    // Opens the closed `level` again as the parent of the open `childFd`,
    // if it is still the directory that was listed.
    bool reopen(Level& level, int childFd) {
        const int up = openat(childFd, "..", kDirectoryFlags);
        if (up < 0)
            return false;
        struct stat st;
        if (fstat(up, &st) != 0 || st.st_dev != level.dev || st.st_ino != level.ino) {
            close(up);
            return false;
        }
        level.fd = up;
        --firstOpen_;
        return true;
    }

    DirectorySize::Seen& seen_;
    const DirectorySize::Listed& listed_;
    std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kListingBuffer);
    std::vector<Level> levels_;
    // Levels from 1 up to this one are closed; the top and those from here
    // on are open.
    size_t firstOpen_ = 1;
};

} // namespace

bool DirectorySize::Seen::first(dev_t dev, ino_t ino) {
    return files_.emplace(dev, ino).second;
}

int64_t DirectorySize::fileSize(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? sizeOf(st) : 0;
}

int64_t DirectorySize::of(const std::string& path, const Listed& listed) {
    Seen seen;
    return of(path, seen, listed);
}

int64_t DirectorySize::of(const std::string& path, Seen& seen, const Listed& listed) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        struct stat own;
        if (lstat(path.c_str(), &own) != 0 ||
            (!S_ISDIR(own.st_mode) && own.st_nlink > 1 && !seen.first(own.st_dev, own.st_ino)))
            return 0;
        return sizeOf(own);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 0 : Walk(seen, listed).run(fd);
}

} // namespace korvel
