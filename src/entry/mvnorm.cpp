/*
 * The multivariate normal integral behind the asymptotic p-value of the
 * maximum statistic, from the mvtnorm package (Genz and Bretz's randomised
 * quasi-Monte Carlo routine, through mvtnorm's C interface):
 *
 *   two-sided:  p = 1 - P(-c < Z_k < c for every k),
 *   one-sided:  p = 1 - P(Z_k < c for every k)   (Z and -Z have one law),
 *
 * Z ~ N(0, R) with R the correlation matrix of the k components.  Its error
 * is its own estimate of the absolute error (at its 99% level).
 *
 * The routine draws from R's random numbers (unif_rand).  So that a
 * p-value is a function of its test alone, each integration runs on a
 * stream of its own: .Random.seed is bound to the state that set.seed(s)
 * makes for the Mersenne-Twister, with s a hash of the integral's inputs,
 * GetRNGstate() loads it, the routine runs, and the binding is given back
 * its old value.  The generator's state that the routine leaves behind is
 * never written back (no PutRNGstate()): R loads .Random.seed again at the
 * next draw, whoever makes it, so the user's stream goes on where it was.
 * Where .Random.seed was absent, it is removed again; R's generator kinds
 * are then left at this stream's, which are R's defaults.
 *
 * Everything that can raise (the binding's first creation, the vector of
 * seeds, the routine's scratch, loading mvtnorm) happens in begin(); an
 * integration itself only writes integers into that vector, rebinds an
 * existing binding and reads it, which R does without allocating.
 *
 * mvtnormAPI.h defines the function that fetches the routine, rather than
 * declaring it, so this is the one file that includes it.
 */
#include "mvnorm.h"

#include "scratch.h"

#include <R_ext/Random.h>
#include <Rinternals.h>
#include <mvtnormAPI.h>

#include <cstring>

namespace linsplit {

namespace {

// .Random.seed[1] for the Mersenne-Twister, Inversion and Rejection
// (kind + 100 normal.kind + 10000 sample.kind).
constexpr int mersenne_code = 10403;
constexpr int mersenne_seeds = 625; // mti and the 624 words

// The state set.seed(s) makes: R's initial scrambling (50 steps of the
// congruential generator), one step per seed word, and mti = 624.
void seed_state(int s, int *out) {
    std::uint32_t seed = static_cast<std::uint32_t>(s);
    for (int j = 0; j < 50; j++)
        seed = 69069u * seed + 1u;
    out[0] = mersenne_code;
    for (int j = 0; j < mersenne_seeds; j++) {
        seed = 69069u * seed + 1u;
        std::int32_t v;
        std::memcpy(&v, &seed, sizeof v);
        out[1 + j] = v;
    }
    out[1] = 624;
}

struct Fnv {
    std::uint64_t h = 14695981039346656037ull;
    void bytes(std::uint64_t v, int n) {
        for (int i = 0; i < n; i++) {
            h ^= (v >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void real(double x) {
        std::uint64_t v;
        std::memcpy(&v, &x, sizeof v);
        bytes(v, 8);
    }
    void whole(int x) { bytes(static_cast<std::uint32_t>(x), 4); }
};

void put_state(void *) {
    PutRNGstate();
}

// Whether mvtnorm's namespace has been loaded in this session.
bool mvtnorm_loaded = false;

void load_mvtnorm() {
    // mvtnorm registers its routine when its namespace loads, which
    // linsplit's own namespace does; a caller that loaded only linsplit's
    // library has it loaded here (an R error, if mvtnorm is missing).
    if (mvtnorm_loaded) return;
    SEXP name = PROTECT(Rf_mkString("mvtnorm"));
    R_FindNamespace(name);
    UNPROTECT(1);
    mvtnorm_loaded = true;
}

} // namespace

int integration_seed(double c, int k, const double *corr, Alternative alt, double abseps,
                     int maxpts) {
    Fnv f;
    f.real(c);
    f.whole(k);
    f.whole(static_cast<int>(alt));
    f.real(abseps);
    f.whole(maxpts);
    const std::size_t pairs = static_cast<std::size_t>(k) * (k - 1) / 2;
    for (std::size_t i = 0; i < pairs; i++)
        f.real(corr[i]);
    return static_cast<int>((f.h ^ (f.h >> 32)) & 0x7fffffffu);
}

void SeededIntegration::begin(int most_k, bool open) {
    load_mvtnorm();
    open_ = open;
    if (open_) {
        // The caller's state, written now, makes the binding exist.
        PutRNGstate();
    }
    saved_ = Rf_findVarInFrame(R_GlobalEnv, R_SeedsSymbol);
    absent_ = saved_ == R_UnboundValue;
    PROTECT_WITH_INDEX(saved_, &saved_index_);
    seeds_ = PROTECT(Rf_allocVector(INTSXP, 1 + mersenne_seeds));
    seed_state(0, INTEGER(seeds_));
    // A binding that exists is rebound without allocating; one that is
    // locked refuses here, where the error can still be raised.
    Rf_defineVar(R_SeedsSymbol, absent_ ? seeds_ : saved_, R_GlobalEnv);
    most_k_ = most_k > 0 ? most_k : 1;
    scratch_ = scratch<double>(3 * static_cast<std::int64_t>(most_k_));
    infin_ = scratch_unset<int>(most_k_);
}

MaximumIntegrator SeededIntegration::integrator() {
    MaximumIntegrator m;
    m.ctx = this;
    m.maximum = &SeededIntegration::integrate;
    return m;
}

void SeededIntegration::end() {
    // Open, the caller's PutRNGstate() writes .Random.seed; the binding
    // already holds its state as of the last integration.
    if (open_) {
        UNPROTECT(2);
        return;
    }
    if (absent_)
        R_removeVarFromFrame(R_SeedsSymbol, R_GlobalEnv);
    else
        Rf_defineVar(R_SeedsSymbol, saved_, R_GlobalEnv);
    UNPROTECT(2);
}

bool SeededIntegration::integrate(void *ctx, double c, int k, const double *corr, Alternative alt,
                                  double abseps, int maxpts, double *p, double *error) {
    SeededIntegration *self = static_cast<SeededIntegration *>(ctx);
    if (k < 1 || k > self->most_k_ || k > integration_most_components) return false;
    if (self->open_) {
        // The caller's draws so far into .Random.seed (a new vector, which
        // R_ToplevelExec keeps an error of from jumping across the kernel);
        // held here while the stream's own is bound.
        if (!R_ToplevelExec(put_state, nullptr)) return false;
        self->saved_ = Rf_findVarInFrame(R_GlobalEnv, R_SeedsSymbol);
        REPROTECT(self->saved_, self->saved_index_);
    }
    seed_state(integration_seed(c, k, corr, alt, abseps, maxpts), INTEGER(self->seeds_));
    Rf_defineVar(R_SeedsSymbol, self->seeds_, R_GlobalEnv);
    GetRNGstate();
    double *lower = self->scratch_, *upper = lower + k, *delta = upper + k;
    int *infin = self->infin_;
    const bool two_sided = alt == Alternative::two_sided;
    for (int j = 0; j < k; j++) {
        lower[j] = -c;
        upper[j] = c;
        delta[j] = 0;
        infin[j] = two_sided ? 2 : 0; // [lower, upper], or (-Inf, upper]
    }
    int n = k, nu = 0, inform = 0, rnd = 0;
    double releps = 0, err = 0, value = 0;
    mvtnorm_C_mvtdst(&n, &nu, lower, upper, infin, const_cast<double *>(corr), delta, &maxpts,
                     &abseps, &releps, &err, &value, &inform, &rnd);
    if (!self->absent_ || self->open_) Rf_defineVar(R_SeedsSymbol, self->saved_, R_GlobalEnv);
    // The caller's generator as its draws left it.
    if (self->open_) GetRNGstate();
    // The routine refuses a correlation matrix that its Cholesky factor
    // finds not positive semi-definite (inform 3); the bound stands in.
    if (inform >= 2) return false;
    double q = 1 - value;
    *p = q < 0 ? 0 : (q > 1 ? 1 : q);
    *error = err;
    return true;
}

} // namespace linsplit
