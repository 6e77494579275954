/*
 * Native tests of the exported kernels of linsplit, called the way other
 * native code calls them: each kernel is looked up by its plain name in the
 * built shared library, and runs inside an embedded R so that its R errors
 * can be caught and their messages checked.
 */
#ifndef LINSPLIT_NATIVE_HARNESS_H
#define LINSPLIT_NATIVE_HARNESS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// The library's own declarations give the function types; nothing here
// links against the library, every call goes through a looked-up pointer.
#include <linsplit.h>
#include <split/side_score.h>

// Every exported function, by its exported name.
#define LINSPLIT_EXPORTS(X)                                                                        \
    X(R_LinstatExpCov)                                                                             \
    X(R_LinstatExpVar)                                                                             \
    X(R_LinstatTest)                                                                               \
    X(R_LinstatExpVar_subset)                                                                      \
    X(R_LinstatTest_subset)                                                                        \
    X(R_LinstatExpCov_design)                                                                      \
    X(R_LinstatTest_design)                                                                        \
    X(C_LinstatExpCov_design)                                                                      \
    X(C_LinstatExpVar)                                                                             \
    X(C_VarInf)                                                                                    \
    X(C_ExpVarLinstat)                                                                             \
    X(C_maximum_statistic)                                                                         \
    X(C_maximum_test)                                                                              \
    X(C_quadratic_test)                                                                            \
    X(C_permutation_test)                                                                          \
    X(C_maximum_test_logp)                                                                         \
    X(C_quadratic_test_logp)                                                                       \
    X(C_permutation_test_logp)                                                                     \
    X(R_LinstatTest_decide)                                                                        \
    X(R_split)                                                                                     \
    X(R_LinstatExpCov_subset)                                                                      \
    X(R_split_subset)                                                                              \
    X(C_LinstatExpCov)                                                                             \
    X(NROW)                                                                                        \
    X(NCOL)                                                                                        \
    X(C_nlevels)                                                                                   \
    X(NA_weights_double)                                                                           \
    X(NA_weights_factor)                                                                           \
    X(C_swx_numeric)                                                                               \
    X(C_swx_factor)                                                                                \
    X(C_Linstat_numeric)                                                                           \
    X(C_Linstat_factor)                                                                            \
    X(C_ExpInf)                                                                                    \
    X(C_CovInf)                                                                                    \
    X(C_kronecker)                                                                                 \
    X(C_ExpCovLinstat)                                                                             \
    X(C_standardize)                                                                               \
    X(C_absstandardize)                                                                            \
    X(C_maxabsTestStatistic)                                                                       \
    X(C_abs_double)                                                                                \
    X(C_max_double)                                                                                \
    X(C_split_numeric)                                                                             \
    X(C_split_factor)                                                                              \
    X(C_LinstatExpCov_numeric_subset)                                                              \
    X(C_LinstatExpCov_factor_subset)                                                               \
    X(C_split_numeric_subset)                                                                      \
    X(C_split_factor_subset)

struct Library {
    void *handle = nullptr;
#define LINSPLIT_MEMBER(name) decltype(&::name) name = nullptr;
    LINSPLIT_EXPORTS(LINSPLIT_MEMBER)
#undef LINSPLIT_MEMBER
};

// Filled by the global environment before any test runs.
extern Library lib;
extern std::string library_path;

// The outcome of one guarded call.
struct Outcome {
    bool raised = false;   // an R error ended the call
    std::string message;   // its condition message
    bool balanced = false; // R's protection stack as before the call
    bool vmax_kept = true; // on a normal return: R_alloc's stack mark restored
};

namespace harness {

struct Frame {
    void (*run)(void *);
    void *fn;
    int pp_in, pp_out;
    const void *vmax_in, *vmax_out;
    bool raised;
    char message[2048];
};

SEXP guarded_body(void *data);
SEXP guarded_handler(SEXP cond, void *data);
int protect_top();

} // namespace harness

// Runs f() under R_tryCatchError.  f must not keep a C++ object that owns
// memory in its own frame: an R error longjmps out of it.  The closure
// object itself lives in the caller's frame, which the error does not skip.
template <class F> Outcome guarded(F &&f) {
    using Fn = std::remove_reference_t<F>;
    harness::Frame frame{};
    frame.fn = const_cast<void *>(static_cast<const void *>(&f));
    frame.run = [](void *p) { (*static_cast<Fn *>(p))(); };
    const int before = harness::protect_top();
    R_tryCatchError(harness::guarded_body, &frame, harness::guarded_handler, &frame);
    const int after = harness::protect_top();
    Outcome out;
    out.raised = frame.raised;
    out.message = frame.message;
    out.balanced = before == after && (frame.raised || frame.pp_in == frame.pp_out);
    out.vmax_kept = frame.raised || frame.vmax_in == frame.vmax_out;
    return out;
}

// A call that must return normally, leaving R's stacks as it found them.
#define EXPECT_RETURNS(outcome)                                                                    \
    do {                                                                                           \
        const Outcome &o_ = (outcome);                                                             \
        EXPECT_FALSE(o_.raised) << "unexpected R error: \"" << o_.message << "\"";                 \
        EXPECT_TRUE(o_.balanced) << "protection stack unbalanced";                                 \
        EXPECT_TRUE(o_.vmax_kept) << "R_alloc stack grew across the call";                         \
    } while (0)

// A call that must end with exactly this R error message.
#define EXPECT_R_ERROR(outcome, text)                                                              \
    do {                                                                                           \
        const Outcome &o_ = (outcome);                                                             \
        EXPECT_TRUE(o_.raised) << "no R error; expected \"" << (text) << "\"";                     \
        EXPECT_EQ(std::string(text), o_.message);                                                  \
        EXPECT_TRUE(o_.balanced) << "protection stack unbalanced";                                 \
    } while (0)

inline bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A call that must end with an R error of the function fn (the message
// begins "fn: ") that mentions text, leaving the protection stack balanced.
#define EXPECT_R_ERROR_MENTIONING(outcome, fn, text)                                               \
    do {                                                                                           \
        const Outcome &o_ = (outcome);                                                             \
        EXPECT_TRUE(o_.raised) << "no R error; expected one mentioning \"" << (text) << "\"";      \
        EXPECT_TRUE(o_.balanced) << "protection stack unbalanced";                                 \
        EXPECT_TRUE(starts_with(o_.message, fn ": ")) << o_.message;                               \
        EXPECT_NE(std::string::npos, o_.message.find(text)) << o_.message;                         \
    } while (0)

// R objects built by a test stay reachable until the test ends.
class RObjects {
  public:
    RObjects() = default;
    RObjects(const RObjects &) = delete;
    RObjects &operator=(const RObjects &) = delete;
    ~RObjects();
    SEXP keep(SEXP s);
    SEXP dbl(std::initializer_list<double> v);
    SEXP dbl(const std::vector<double> &v);
    SEXP ints(std::initializer_list<int> v);
    SEXP ints(const std::vector<int> &v);
    SEXP lgl(std::initializer_list<int> v);
    // A double matrix, column-major values.
    SEXP matrix(const std::vector<double> &v, int nrow, int ncol);
    // A factor of these codes with `nlevels` declared levels.
    SEXP factor(const std::vector<int> &codes, int nlevels, bool ordered = false);
    SEXP list(std::initializer_list<SEXP> elements);
    SEXP record(); // a fresh list of four NULLs

  private:
    std::vector<SEXP> kept_;
};

// Exact equality of doubles as R stores them: same value, or both NaN, and
// the same sign of zero.
::testing::AssertionResult same_double(double expected, double actual);

// A double that is R's NA marker.
inline bool is_na(double v) {
    return R_IsNA(v) != 0;
}

#endif
