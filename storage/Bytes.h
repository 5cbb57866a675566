#pragma once

#include <cstdint>
#include <limits>

namespace korvel {

// Sums of sizes stop at the largest count instead of wrapping round to a
// negative one.
inline int64_t addBytes(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

} // namespace korvel
