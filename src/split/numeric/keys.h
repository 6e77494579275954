/*
 * Sort keys of the cut-point search: doubles mapped onto unsigned integers
 * that sort as the doubles do, and the digits that the radix sorts take
 * from them.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_KEYS_H
#define LINSPLIT_SPLIT_NUMERIC_KEYS_H

#include "../../core/exactness.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace linsplit {
namespace numeric {

// Order-preserving map of a double onto an unsigned key: flip all bits of a
// negative number, only the sign bit of a positive one.  -0 is keyed as +0
// (they compare equal) and every NaN, R's NA among them, as the largest key.
inline std::uint64_t sort_key(double v) {
    if (std::isnan(v)) return UINT64_MAX;
    if (v == 0.0) v = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u >> 63) ? ~u : (u | (UINT64_C(1) << 63));
}

inline int bit_length(std::uint64_t v) {
    return v ? 64 - __builtin_clzll(v) : 0;
}

// A digit of d bits taken just below the bits that every key of [lo, hi]
// shares: the keys then spread over at most 2^d + 1 buckets, whatever range
// the data cover (values that differ only in their last bits included).
struct Digit {
    int shift;
    std::uint64_t base;
    int buckets;
    Digit(std::uint64_t lo, std::uint64_t hi, int d) {
        shift = bit_length(hi - lo) - d;
        if (shift < 0) shift = 0;
        base = lo >> shift;
        buckets = static_cast<int>((hi >> shift) - base) + 1;
    }
    int operator()(std::uint64_t k) const { return static_cast<int>((k >> shift) - base); }
    // The digit of a key that may lie outside [lo, hi]: the first or last
    // bucket for those below or above.
    int clamped(std::uint64_t k) const {
        const std::uint64_t d = k >> shift;
        return d < base                                          ? 0
               : d - base >= static_cast<std::uint64_t>(buckets) ? buckets - 1
                                                                 : (*this)(k);
    }
};

} // namespace numeric
} // namespace linsplit

#endif
