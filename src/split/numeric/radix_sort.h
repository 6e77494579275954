/*
 * The sort of one bucket's keys with their positions: stable, most
 * significant digit first, for buckets small enough to stay in cache.  The
 * positions it returns say where each key's record lies in its bucket, so
 * that records are never moved.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_RADIX_SORT_H
#define LINSPLIT_SPLIT_NUMERIC_RADIX_SORT_H

#include "keys.h"

#include "../../core/pace.h"

namespace linsplit {
namespace numeric {

constexpr int inner_bits = 14;   // widest digit within a bucket
constexpr int inner_levels = 12; // each level takes >= 6 bits of 64
constexpr int insertion_size = 24;

// Digit width for sorting s pairs: about twice as many values as pairs,
// at most inner_bits.
int inner_digit(int s);

// Stable sort of the pairs (k[r], p[r]), r < s, by k.  tk and tp are s
// slots of scratch; count holds inner_levels blocks of stride >= 2^d + 2
// ints, d = inner_digit(s).  A bucket of a crowded bin can hold most of
// the cases, so the sort counts its work on pace; false when it stopped.
bool sort_pairs(std::uint64_t *k, int *p, std::uint64_t *tk, int *tp, int s, int *count, int stride,
                Pace &pace);

} // namespace numeric
} // namespace linsplit

#endif
