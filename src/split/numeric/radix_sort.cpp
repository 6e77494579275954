/*
 * Stable radix sort of (key, position) pairs
 *
 * Most significant digit first, with a digit of about twice as many values
 * as there are pairs, so that most sub-buckets hold one pair or none; the
 * sub-buckets too long for insertion sort are sorted the same way, and one
 * insertion pass over the whole then sorts the rest, each pair moving only
 * within its sub-bucket.  Equal keys keep their order, which is case order
 * within a bucket: that is what makes the left side's sums reproducible.
 */
#include "radix_sort.h"

#include <cstddef>

namespace linsplit {
namespace numeric {

namespace {

// Stable: a pair moves only past strictly larger keys.  Takes the pairs
// from .. to - 1 into the sorted run before them, so that a long run of
// pairs can be sorted a range at a time.
void insertion_sort(std::uint64_t *k, int *p, int from, int to) {
    for (int i = from > 1 ? from : 1; i < to; i++) {
        const std::uint64_t key = k[i];
        const int pos = p[i];
        int j = i;
        for (; j > 0 && k[j - 1] > key; j--) {
            k[j] = k[j - 1];
            p[j] = p[j - 1];
        }
        k[j] = key;
        p[j] = pos;
    }
}

} // namespace

int inner_digit(int s) {
    const int d = bit_length(static_cast<std::uint64_t>(s)) + 1;
    return d < inner_bits ? d : inner_bits;
}

// Each pass over the pairs goes a grain at a time: one bucket can hold
// nearly every case.
bool sort_pairs(std::uint64_t *k, int *p, std::uint64_t *tk, int *tp, int s, int *count, int stride,
                Pace &pace) {
    if (s > insertion_size) {
        std::uint64_t lo = k[0], hi = k[0];
        if (!paced(s, 1, &pace, [&](int r0, int r1) {
                std::uint64_t l = lo, h = hi;
                for (int r = r0; r < r1; r++) {
                    l = k[r] < l ? k[r] : l;
                    h = k[r] > h ? k[r] : h;
                }
                lo = l;
                hi = h;
            }))
            return false;
        if (lo == hi) return true;
        const int d = inner_digit(s);
        // Keys of one sub-bucket share all bits from the shift up, so every
        // level takes at least d >= 6 bits off the range: at most
        // inner_levels levels.
        const Digit digit(lo, hi, d);
        std::memset(count, 0, static_cast<std::size_t>(digit.buckets + 1) * sizeof(int));
        int most = 0; // the longest sub-bucket
        if (!paced(s, 1, &pace, [&](int r0, int r1) {
                int longest = most;
                for (int r = r0; r < r1; r++) {
                    const int c = ++count[digit(k[r]) + 1];
                    longest = c > longest ? c : longest;
                }
                most = longest;
            }))
            return false;
        for (int b = 1; b <= digit.buckets; b++)
            count[b] += count[b - 1];
        if (!paced(s, 1, &pace, [&](int r0, int r1) {
                for (int r = r0; r < r1; r++) {
                    const int dst = count[digit(k[r])]++;
                    tk[dst] = k[r];
                    tp[dst] = p[r];
                }
            }))
            return false;
        if (!paced(s, 1, &pace, [&](int r0, int r1) {
                const std::size_t len = static_cast<std::size_t>(r1 - r0);
                std::memcpy(k + r0, tk + r0, len * sizeof *k);
                std::memcpy(p + r0, tp + r0, len * sizeof *p);
            }))
            return false;
        // count[b] is now the end of sub-bucket b.
        for (int b = 0, start = 0; most > insertion_size && b < digit.buckets; b++) {
            const int end = count[b];
            if (end - start > insertion_size &&
                !sort_pairs(k + start, p + start, tk + start, tp + start, end - start,
                            count + stride, stride, pace))
                return false;
            start = end;
        }
    }
    return paced(s, 1, &pace, [&](int r0, int r1) { insertion_sort(k, p, r0, r1); });
}

} // namespace numeric
} // namespace linsplit
