#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

// How much a directory tree takes: the logical sizes the file system
// reports (not the blocks allocated), each item below the top counted once
// with one stat, subdirectories by their own size too. A symbolic link
// counts as itself and is never followed, and items that vanish or cannot
// be read during the walk count nothing. The time taken grows with the
// number of items whatever their depth, and only a bounded number of
// directories is open at once.
class DirectorySize {
  public:
    // Called with a directory's depth (1 for the top's own subdirectories)
    // once its listing is counted, before the walk goes below it.
    using Listed = std::function<void(size_t depth)>;

    // 0 when nothing is at `path` (a link at the top is followed: it is the
    // user's choice of where the tree lives). For a directory, the sum over
    // everything below it, the top itself not counted; otherwise the item's
    // own size. A directory moved away while the walk is below it counts as
    // far as the walk had gone in it; its new neighbours never count.
    static int64_t of(const std::string& path, const Listed& listed = {});

    // The item's own size, without following a link at the end of `path`;
    // 0 when it cannot be read.
    static int64_t fileSize(const std::string& path);
};

} // namespace korvel
