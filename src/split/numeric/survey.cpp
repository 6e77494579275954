/*
 * The survey of x (see survey.h).
 */
#include "survey.h"

#include "../../core/missing.h"

namespace linsplit {
namespace numeric {

namespace {

// The survey of cases first .. last - 1 into s; sorted(i, k) is called for
// each sorted case, with its key, and returns what the pass keeps for the
// case (-1 for the others) in keep, when not null.
template <class Sorted>
void survey_cases(const double *x, const int *weights, int first, int last, Survey &s, int *keep,
                  Sorted sorted) {
    // Starts from what s already holds, so successive runs of cases accumulate; sorted must update
    // t, as s is overwritten at the end.
    Survey t = s;
    for (int i = first; i < last; i++) {
        const double v = x[i];
        const std::uint64_t k = sort_key(v);
        // Looks at every case, even one of zero weight or missing x. Equal keys go to the later
        // case, so runs may come in any order, and last = -1 lets a key of 0 be taken.
        if (k > t.top || (k == t.top && i > t.last)) {
            t.top = k;
            t.last = i;
        }
        int kept = -1;
        if (weights[i] != 0 && !double_missing(v)) {
            t.total += weights[i];
            t.unit = t.unit && weights[i] == 1;
            t.sorted++;
            t.lo = k < t.lo ? k : t.lo;
            t.hi = k > t.hi ? k : t.hi;
            kept = sorted(i, k, t);
        }
        if (keep) keep[i] = kept;
    }
    s = t;
}

} // namespace

bool survey(const double *x, const int *weights, int n, Survey &s, Pace &pace) {
    return paced(n, 1, &pace, [&](int first, int last) {
        survey_cases(x, weights, first, last, s, nullptr,
                     [](int, std::uint64_t, Survey &) { return -1; });
    });
}

bool survey_and_count(const double *x, const int *weights, int n, const Digit &digit, Survey &s,
                      int *bins, int *case_bucket, Meeting &meeting, bool from_above, Pace &pace) {
    // The + 1 keeps a run from being empty when n < 16.
    const int chunk = pace_grain < n / 16 ? static_cast<int>(pace_grain) : n / 16 + 1;
    for (int first, last; meeting.claim(from_above, chunk, first, last);) {
        survey_cases(x, weights, first, last, s, case_bucket,
                     [&](int i, std::uint64_t k, Survey &t) {
                         const int b = digit.clamped(k);
                         bins[b]++;
                         // A negative weight is counted in its bin but does not move positive_bin.
                         if (weights[i] > 0 && b > t.positive_bin) t.positive_bin = b;
                         return b;
                     });
        // On a stop, s and bins hold only the runs done so far.
        if (pace.step(last - first)) return false;
    }
    return true;
}

bool sample_range(const double *x, const int *weights, int n, std::uint64_t &lo,
                  std::uint64_t &hi) {
    lo = UINT64_MAX;
    hi = 0;
    // Rounding down can read nearly twice sample_cases: n = 8191 gives step 1 and 8191 cases, n =
    // 8192 step 2 and 4096. The 64-bit index cannot overflow when it steps past an n near INT_MAX.
    const std::int64_t step = n / sample_cases > 1 ? n / sample_cases : 1;
    for (std::int64_t i = 0; i < n; i += step) {
        const double v = x[i];
        if (weights[i] == 0 || double_missing(v)) continue;
        const std::uint64_t k = sort_key(v);
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    // With no sorted case, lo > hi still holds from the start; a single key gives lo == hi and
    // true.
    return lo <= hi;
}

} // namespace numeric
} // namespace linsplit
