/*
 * The multivariate normal integration of the maximum test's p-value, by
 * mvtnorm's routine, on a random-number stream seeded from the integral's
 * own inputs (mvnorm.cpp).
 */
#ifndef LINSPLIT_ENTRY_MVNORM_H
#define LINSPLIT_ENTRY_MVNORM_H

#include "../teststat/maximum_pvalue.h"
#include "../teststat/teststat.h"

#include <linsplit.h>

#include <cstdint>

namespace linsplit {

// The integrations of one call, each on a stream of its own: the
// generator's state is that of set.seed(s, kind = "Mersenne-Twister",
// normal.kind = "Inversion", sample.kind = "Rejection") with s a hash of
// the integral's inputs (c, the correlations, the alternative, abseps and
// maxpts), and .Random.seed is left as the user had it, or absent if it was
// absent.
//
// begin() keeps .Random.seed (or that there is none), takes what the
// integrations need for up to most_k components and loads mvtnorm's
// routine; it may raise an R error, so nothing that owns memory may be
// alive when it runs.  Then integrator() is called any number of times,
// from kernels too: it never raises.  end() puts .Random.seed back; it
// never raises, and must run before anything that can raise once begin()
// has returned (begin() and end() keep R's protection stack balanced
// between them).
//
// A caller that holds R's generator between GetRNGstate() and
// PutRNGstate() while the integrations run (a kernel that draws, as the
// tree engine's permutations and mtry draws do) says so with open = true:
// each integration then puts the caller's state into .Random.seed first
// and loads it back afterwards, so that the caller's draws go on as if no
// integration had run; the caller's PutRNGstate() writes .Random.seed at
// the end, as it would have.
class SeededIntegration {
    SEXP seeds_ = R_NilValue; // the stream's .Random.seed, 626 integers
    bool absent_ = false;     // .Random.seed was absent
    bool open_ = false;       // the caller holds R's generator
    int most_k_ = 0;
    double *scratch_ = nullptr;
    int *infin_ = nullptr;
    SEXP saved_ = R_NilValue;
    PROTECT_INDEX saved_index_ = 0;

    static bool integrate(void *ctx, double c, int k, const double *corr, Alternative alt,
                          double abseps, int maxpts, double *p, double *error);

  public:
    void begin(int most_k, bool open = false);
    MaximumIntegrator integrator();
    void end();
};

// The seed s of an integral (a whole number in 0 .. 2^31 - 1): FNV-1a over
// the bits of its inputs.
int integration_seed(double c, int k, const double *corr, Alternative alt, double abseps,
                     int maxpts);

} // namespace linsplit

#endif
