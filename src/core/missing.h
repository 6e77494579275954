/*
 * Missing values and the masking of case weights by them: a double is
 * missing when it is R's NA marker (other NaNs count as present), a level
 * code when it is NA_integer_.
 */
#ifndef LINSPLIT_CORE_MISSING_H
#define LINSPLIT_CORE_MISSING_H

#include "exactness.h"

#include <R_ext/Arith.h>

#include <cmath>
#include <cstdint>

namespace linsplit {

// Only a NaN can be R's NA; the test first spares a call into R per value.
// (R_IsNA reads the bits of its argument and nothing else, so it is safe
// on any thread.)
inline bool double_missing(double v) {
    return std::isnan(v) && R_IsNA(v) != 0;
}
inline bool code_missing(int v) {
    return v == NA_INTEGER;
}

// Copies the weights, puts 0 where x is missing, and returns the total in
// 64 bits so that callers can refuse a total that a 32-bit sum would wrap.
// `missing_weight` is set when a present case has weight NA.
template <class T, class IsMissing>
inline std::int64_t mask_weights(const int *weights, const T *x, int n, int *ans,
                                 IsMissing is_missing, bool *missing_weight = nullptr) {
    std::int64_t total = 0;
    bool na = false;
    for (int i = 0; i < n; i++) {
        if (is_missing(x[i])) {
            ans[i] = 0;
        } else {
            ans[i] = weights[i];
            total += weights[i];
            na = na || weights[i] == NA_INTEGER;
        }
    }
    if (missing_weight) *missing_weight = na;
    return total;
}

} // namespace linsplit

#endif
