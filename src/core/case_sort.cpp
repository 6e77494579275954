/*
 * Sorting a node's case numbers
 *
 * A least-significant-digit radix sort, in two passes for n up to 2^22, so
 * that a shuffled node costs little more than reading it twice: each pass
 * counts the cases by one digit of their number, turns the counts into
 * starts, and moves every case to its digit's next place, which keeps the
 * order of the pass before among equal digits.  Small nodes take a
 * comparison sort, which needs no counts.
 */
#include "case_sort.h"

#include <algorithm>

namespace linsplit {

namespace {

// Nodes up to this many cases are sorted by comparisons.
constexpr int compared_cases = 256;

int bits_of(int n) {
    int b = 0;
    while (b < 31 && (n >> b) != 0)
        b++;
    return b;
}

// The digit of each pass: the bits of n in as few passes of at most 11
// bits as it takes, shared evenly.
int digit_bits(int n) {
    const int bits = bits_of(n);
    const int passes = (bits + 10) / 11;
    return passes == 0 ? 0 : (bits + passes - 1) / passes;
}

} // namespace

std::size_t case_sort_scratch(int m, int n) {
    if (m <= compared_cases) return 0;
    return static_cast<std::size_t>(m) + (std::size_t(1) << digit_bits(n)) + 1;
}

void sort_cases(int *a, int m, int n, int *scratch) {
    if (m <= compared_cases) {
        std::sort(a, a + m);
        return;
    }
    const int bits = bits_of(n);
    const int digit = digit_bits(n);
    const int buckets = 1 << digit;
    int *from = a;
    int *to = scratch;
    int *count = scratch + m;
    for (int shift = 0; shift < bits; shift += digit) {
        std::fill(count, count + buckets + 1, 0);
        for (int k = 0; k < m; k++)
            count[((from[k] >> shift) & (buckets - 1)) + 1]++;
        for (int b = 1; b <= buckets; b++)
            count[b] += count[b - 1];
        for (int k = 0; k < m; k++)
            to[count[(from[k] >> shift) & (buckets - 1)]++] = from[k];
        std::swap(from, to);
    }
    if (from != a) std::copy(from, from + m, a);
}

} // namespace linsplit
