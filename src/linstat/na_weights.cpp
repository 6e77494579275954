/*
 * Masked case weights: w~_i = w_i where x_i is present and 0 where it is
 * missing (R's NA marker for doubles, NA_integer_ for level codes), and
 * their sum.  The sum is a 32-bit int; callers that cannot guarantee a total
 * in that range check it themselves with the 64-bit total of mask_weights.
 */
#include "../core/missing.h"

#include <linsplit_kernels.h>

using namespace linsplit;

extern "C" {

void NA_weights_double(const int *weights, const double *x, int n, int *ans, int *sumweights) {
    *sumweights = 0;
    if (n < 1) return;
    *sumweights = static_cast<int>(mask_weights(weights, x, n, ans, double_missing));
}

void NA_weights_factor(const int *weights, const int *x, int n, int *ans, int *sumweights) {
    *sumweights = 0;
    if (n < 1) return;
    *sumweights = static_cast<int>(mask_weights(weights, x, n, ans, code_missing));
}

} // extern "C"
