/*
 * The first pass of the cut-point search over x: what it finds of the
 * cases that the scan adds, and, on a large input, the count of their bins
 * in the same pass, which two threads can share.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SURVEY_H
#define LINSPLIT_SPLIT_NUMERIC_SURVEY_H

#include "keys.h"
#include "scatter.h"

#include "../../core/pace.h"

#include <cstdint>

namespace linsplit {
namespace numeric {

// The cases of the sample whose keys' range the bins of survey_and_count
// span.  A sample's range leaves out some of the smallest and largest keys,
// about 1 in sample_cases at either end, which then crowd the first and
// last bins a little; a few far outliers, which would stretch the range of
// all the keys, are left out of it, so that the bins resolve the bulk of
// the keys.
constexpr int sample_cases = 4096;

// What the first pass over x finds.  Only the cases that the scan adds
// (non-zero weight, x present) are sorted.  The others never reach the
// left side, and never decide the tie rule: a zero weight is passed over
// by it, and a missing x (of any weight) sorts among the NaNs at the end,
// where a tie value of NaN, a later NaN or the largest value (itself NaN
// then) all compare unequal alike.  The largest value is that of the last
// sorted case of all: among the largest keys, the one latest in case
// order.
struct Survey {
    std::int64_t total = 0; // the weights of the sorted cases
    int sorted = 0;         // how many cases are sorted
    int last = -1;          // the case of the largest value
    bool unit = true;       // every weight that counts is 1
    std::uint64_t lo = UINT64_MAX, hi = 0;
    std::uint64_t top = 0; // the largest key of all
    int positive_bin = -1; // the last bin with a case of positive weight
    // Adds the survey of other cases; the result does not depend on which
    // cases each had, nor on the order in which they were taken.
    void merge(const Survey &o) {
        total += o.total;
        sorted += o.sorted;
        unit = unit && o.unit;
        lo = o.lo < lo ? o.lo : lo;
        hi = o.hi > hi ? o.hi : hi;
        if (o.last >= 0 && (last < 0 || o.top > top || (o.top == top && o.last > last))) {
            top = o.top;
            last = o.last;
        }
        positive_bin = o.positive_bin > positive_bin ? o.positive_bin : positive_bin;
    }
};

// The survey of all n cases into s; false when pace stopped it.
bool survey(const double *x, const int *weights, int n, Survey &s, Pace &pace);

// The survey of a large input in the same pass as the count of its bins
// (see count_bins) into bins, each case's bin in case_bucket: the bins'
// range comes from a sample of x rather than from the survey itself, the
// keys outside it in the first or last bin.  The cases are claimed from
// meeting, from below or from above (by the second thread), a run at a
// time, so that two threads can share the pass, each with a survey and a
// histogram of its own.
bool survey_and_count(const double *x, const int *weights, int n, const Digit &digit, Survey &s,
                      int *bins, int *case_bucket, Meeting &meeting, bool from_above, Pace &pace);

// The range of the keys of a sample of the sorted cases (evenly spread
// over the case order); false when none of them is sorted.
bool sample_range(const double *x, const int *weights, int n, std::uint64_t &lo, std::uint64_t &hi);

} // namespace numeric
} // namespace linsplit

#endif
