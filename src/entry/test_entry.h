/*
 * The test of one variable from its record (test_entry.cpp), shared by the
 * entry points of the tests and of their designs (design_test_entry.cpp).
 */
#ifndef LINSPLIT_ENTRY_TEST_ENTRY_H
#define LINSPLIT_ENTRY_TEST_ENTRY_H

#include "test_args.h"
#include "variable.h"

#include "../teststat/permutation.h"

namespace linsplit {

// How a test forms the record of its variable: its variances (and, unless
// variances_only, what the covariances of its components need), those
// covariances, and the permutation problem.  An implementation owns no
// memory (scratch is R_alloc's): an R error may end a test at any point.
class RecordFormer {
  public:
    virtual void form(bool variances_only, double *T, double *E, double *V, double *scale) = 0;
    virtual void covariance(const int *index, int k, double *S) = 0;
    virtual PermutationProblem problem(const double *T, const double *E, Variances var) = 0;

  protected:
    ~RecordFormer() = default;
};

// The test of one variable of p levels (or values) against q columns of
// y, its weights summing to sumweights, into col (statistic, degrees of
// freedom, p-value, error).
void test_formed(RecordFormer &former, int p, int q, double sumweights, const Names &nm,
                 const TestRequest &asked, double *col);

// The result of the tests: a 4 x nvar matrix, NA for the variables not
// selected.
SEXP new_tests(R_xlen_t nvar);

} // namespace linsplit

#endif
