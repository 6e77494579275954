/*
 * The scan of the cut-point search: cases move to the left side in
 * ascending order of x, bucket by bucket, and every admissible split is
 * scored unless the bounds prove that it cannot win (see bound.h).
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SCAN_H
#define LINSPLIT_SPLIT_NUMERIC_SCAN_H

#include "bound.h"
#include "sorted_bucket.h"

namespace linsplit {
namespace numeric {

// left[j] += row[j] for j < q, two columns per vector operation.
inline void add_row(double *left, const double *row, int q) {
    int j = 0;
    for (; j + 2 <= q; j += 2) {
        pair_of_doubles a, b;
        std::memcpy(&a, left + j, sizeof a);
        std::memcpy(&b, row + j, sizeof b);
        a = a + b;
        std::memcpy(left + j, &a, sizeof a);
    }
    for (; j < q; j++)
        left[j] += row[j];
}

// Where the scan stands, carried from one bucket to the next.
struct Scan {
    double left_weight = 0.0;
    double best = 0.0;
    double cut = 0.0;
    bool found = false;
    bool stopped = false;
    Bound bound;
    // The records of the next bucket, asked for while this one is scanned:
    // they were written while all buckets filled, and have left the cache.
    const char *ahead = nullptr, *ahead_end = nullptr;
    // Whether to ask for each row a few cases ahead in sorted order, for a
    // bucket (of a crowded bin) too large to stay in cache; for one that
    // fits, the requests cost more than they save.
    bool ask_rows = false;
};

// For the quick test: whether the columns allow it, and the reciprocals of
// covInf's diagonal padded with zeros to an even length (as are expInf and
// the left statistic that the scan gets).
struct Quick {
    bool usable;
    const double *inv;
    int padded;
    double total;
};

// The left side's running sums and everything a split's score needs.
struct ScanSides {
    double *left; // the left statistic, padded to an even length
    int q;
    const double *expInf; // padded
    const double *diag;   // covInf's diagonal, padded
    const SideScorer *scorer;
    double upper, lower; // admissible left weights, both inclusive
    Quick quick;
};

// Moves the cases first .. last - 1 of the sorted bucket sb to the left
// side, in this order, scoring each admissible split.
void scan_cases(const SortedBucket &sb, int first, int last, Scan &st, const ScanSides &sides,
                bool unit);

} // namespace numeric
} // namespace linsplit

#endif
