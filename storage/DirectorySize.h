#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <utility>

namespace korvel {

// How much a directory tree takes: the logical sizes the file system
// reports (not the blocks allocated), each item below the top counted once
// with one stat, subdirectories by their own size too. A file with several
// names (hard links, as the web engine makes for its cache's bodies) counts
// once, as `du -sb` counts it. A symbolic link
// counts as itself and is never followed, and items that vanish or cannot
// be read during the walk count nothing. The time taken grows with the
// number of items whatever their depth, and only a bounded number of
// directories is open at once.
class DirectorySize {
  public:
    // Called with a directory's depth (1 for the top's own subdirectories)
    // once its listing is counted, before the walk goes below it.
    using Listed = std::function<void(size_t depth)>;

    // The files with more than one name that a figure has counted already;
    // walks that share it make one figure, in which each file counts once.
    class Seen {
      public:
        // False when the file was counted before.
        bool first(dev_t dev, ino_t ino);

      private:
        struct Hash {
            size_t operator()(const std::pair<dev_t, ino_t>& id) const {
                return std::hash<ino_t>()(id.second) * 31 + std::hash<dev_t>()(id.first);
            }
        };
        std::unordered_set<std::pair<dev_t, ino_t>, Hash> files_;
    };

    // 0 when nothing is at `path` (a link at the top is followed: it is the
    // user's choice of where the tree lives). For a directory, the sum over
    // everything below it, the top itself not counted; otherwise the item's
    // own size. A directory moved away while the walk is below it counts as
    // far as the walk had gone in it; its new neighbours never count.
    static int64_t of(const std::string& path, const Listed& listed = {});
    // The same, leaving out the files `seen` holds, and adding those it counts.
    static int64_t of(const std::string& path, Seen& seen, const Listed& listed = {});

    // The item's own size, without following a link at the end of `path`;
    // 0 when it cannot be read.
    static int64_t fileSize(const std::string& path);
};

} // namespace korvel
