/*
 * The components of a record that take part in a test: those whose
 * variance exceeds the floor of the zero variance rule
 * (core/zero_variance.h), and their covariance copied from a full one.
 */
#include "components.h"

namespace linsplit {

int components_taking_part(Variances var, int d, double floor, int *index) {
    int k = 0;
    for (int j = 0; j < d; j++)
        if (var.at(j) > floor) index[k++] = j;
    return k;
}

void sub_covariance(const double *Sigma, int d, const int *index, int k, double *block) {
    const std::size_t ds = static_cast<std::size_t>(d), ks = static_cast<std::size_t>(k);
    for (std::size_t j = 0; j < ks; j++)
        for (std::size_t i = 0; i < ks; i++)
            block[i + j * ks] =
                Sigma[static_cast<std::size_t>(index[i]) + static_cast<std::size_t>(index[j]) * ds];
}

} // namespace linsplit
