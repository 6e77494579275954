/*
 * The layer that reads R objects.  Every function that takes a SEXP, every
 * R error of the library's own, every read of an R option and every look
 * at the user's interrupt lives in this folder; the kernels beneath work on
 * raw arrays with explicit sizes and report what they cannot know in
 * advance through a Status.
 *
 * Error discipline.  An R error is a longjmp: it runs no C++ destructor.
 * So nothing here holds a C++ object that owns memory while an R API call
 * that can raise is running.  Scratch memory comes from R's transient stack
 * (R_alloc), which R itself unwinds when an error ends the .Call, and which
 * a function hands back on its normal return by restoring the stack mark
 * it took on entry (vmaxget/vmaxset).  That keeps kernels that native
 * callers run in a loop from growing the stack.  Working memory that the
 * kernels take themselves is given back before they return.
 */
#ifndef LINSPLIT_ENTRY_ARGUMENT_CHECKS_H
#define LINSPLIT_ENTRY_ARGUMENT_CHECKS_H

#include <linsplit.h>

#include "../core/host.h"
#include "../core/limits.h"
#include "../core/missing.h"
#include "../linstat/record.h"

#include <R_ext/Memory.h>
#include <R_ext/RS.h>
#include <R_ext/Utils.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace linsplit {

// Every R error raised by the library's own checks leaves through here.
[[noreturn]] inline void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline void fail(const char *fmt, ...) {
    char msg[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, args);
    va_end(args);
    Rf_error("%s", msg);
}

// Scratch of n elements from R's transient stack (never null), for arrays
// that are written in full before they are read.
template <class T> inline T *scratch_unset(std::int64_t n) {
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 1;
    return reinterpret_cast<T *>(R_alloc(count, sizeof(T)));
}

// The same, zero-filled.
template <class T> inline T *scratch(std::int64_t n) {
    T *p = scratch_unset<T>(n);
    std::memset(static_cast<void *>(p), 0, (n > 0 ? static_cast<std::size_t>(n) : 1) * sizeof(T));
    return p;
}

// Cases between two looks at the user's interrupt in an entry point's own
// passes over the cases: a pass over some millions of cases takes some
// tenths of a second.  Called with the index of each case in turn; nothing
// may be held that R's unwinding would not release.
constexpr int entry_grain = 1 << 22;
inline void look_at_interrupt(int i) {
    if ((i & (entry_grain - 1)) == entry_grain - 1) R_CheckUserInterrupt();
}

// The kinds of explanatory variable; they exclude each other.
enum class Kind { numeric, unordered, integer_or_ordered, other };

inline Kind kind_of(SEXP x) {
    if (Rf_isReal(x)) return Kind::numeric;
    if (Rf_isFactor(x) && !Rf_isOrdered(x)) return Kind::unordered;
    if (Rf_isInteger(x) || Rf_isOrdered(x)) return Kind::integer_or_ordered;
    return Kind::other;
}

inline const char *type_name(SEXP x) {
    return Rf_type2char(TYPEOF(x));
}

// NROW reads the length of a vector without `dim` as an int, and R refuses
// a longer one there with a message that names no argument.  (A compact
// sequence such as 1:2^31 is that long without taking any memory.)
inline bool too_long(SEXP x) {
    return XLENGTH(x) > INT32_MAX && Rf_getAttrib(x, R_DimSymbol) == R_NilValue;
}

// The number of declared levels of x, its levels attribute checked on the
// way; an error names fn and calls x `who`.
int levels_of(SEXP x, const char *fn, const char *who);

// The first n case weights.  INTEGER() expands an ALTREP vector (a compact
// sequence) in full, however much longer than n it is: 1:(2^31 - 1) would
// take 8 GB.
const int *first_weights(SEXP weights, int n);

// The first case that `counts` by its weight and whose level code is not in
// 1..K (a missing code included), or -1.  A hand-made factor can hold such a
// code, and the per-level arrays must never be indexed by it.
template <class Counts>
inline int bad_code(const int *codes, const int *weights, int n, int K, Counts counts) {
    for (int i = 0; i < n; i++)
        if (counts(weights[i]) && (codes[i] < 1 || codes[i] > K)) return i;
    return -1;
}

// The case number that messages give the i-th case of a computation: its
// number in the full data, cases[i], for a node subset, else i + 1.
inline int case_number(const int *cases, int i) {
    return cases != nullptr ? cases[i] : i + 1;
}

// `at` is the case number (see case_number).
[[noreturn]] void fail_bad_code(const char *fn, const char *who, int code, int at, int K);

// Refuses a missing weight among the n weights, naming its case.
void check_weights_present(const int *w, int n, const char *fn, const int *cases = nullptr);

// How a call that forms records names itself in its errors (linstat.cpp).
struct Names {
    const char *fn;
    char who[40];
    bool fixed_messages; // R_LinstatExpCov's and C_LinstatExpCov's own wording
};
Names names_for(const char *fn, int position, bool fixed_messages);

// One masked-weights array serves every variable of a list; the checks of
// each variable compare the length of weights with y before anything is
// written into it.  Sized by y, so that weights of the wrong length (a
// compact 1:(2^31 - 1) takes no memory) cannot make it huge before that
// check refuses them.
int *masked_weights_scratch(SEXP y, SEXP weights);

// The checks of the list of variables and of select that every variable
// shares.
void check_list(const char *fn, SEXP x, SEXP select);

// One variable checked against y and the weights, on raw arrays: its values
// (a double copy for an integer or ordered variable, scored) or its codes,
// with the weights masked by its missing values into the caller's array
// and their sum.  p, q and p q must not exceed most_components.  A copy
// stays protected: the caller unprotects protected_count once done.
struct Prepared {
    Variable x{nullptr, nullptr, 1};
    int n = 0, q = 0;
    int sumweights = 0;
    int protected_count = 0;
};
Prepared prepare_variable(SEXP x, SEXP y, SEXP weights, int *maskedweights, const Names &nm,
                          std::int64_t most_components);

// The record of a prepared variable into T, E (p q doubles) and C ((p q)^2
// doubles when full, else the p q variances); scratch from R_alloc.
void form_record(const Prepared &v, const double *y, const int *maskedweights, bool full, double *T,
                 double *E, double *C);

// The response of a split search called as `fn`: a double matrix with n
// rows and at most max_components columns.  Returns q.
int search_response(SEXP y, int n, const char *fn);

// A search's sum of weights, refused where a 32-bit sum would have wrapped.
int search_sumweights(std::int64_t total, const char *fn);

// The arguments of a split search called as `fn`, all but the values of
// the weights (see first_weights): x of a kind the searches take, with n
// cases, y a double matrix of n rows, weights an integer vector of at
// least n elements (or, where unit_if_empty, of none: a weight of 1 at
// every case), minweight an integer with a first element.
void check_split_arguments(const char *fn, SEXP x, Kind kind, int n, SEXP y, SEXP weights,
                           SEXP minweight, bool unit_if_empty = false);

// The masked weights of a search (0 where x is missing) and their sum,
// refused when it leaves the 32-bit range; for a factor also the first
// case of positive weight whose code is not one of the K levels.  cases
// numbers the cases in messages (see case_number).
int mask_factor_weights(const int *w, const int *codes, int n, int K, int *masked, const char *fn,
                        const int *cases = nullptr);
int mask_numeric_weights(const int *w, const double *x, int n, int *masked, const char *fn);

// The most threads a search may use, from options(linsplit.threads): unset
// gives the most the searches use, else a single whole number of at least
// 1; anything else is an error of `fn`.
int threads_option(const char *fn);

// The host that the entry points give the kernels: R's interrupt, and
// malloc with a garbage collection before it gives up.  Make one per call
// with begin(), hand host() to the kernels, and end() it on R's thread once
// they have returned, before the call returns or raises; end() passes an
// interrupt that a kernel reported on to R.  begin() and end() keep R's
// protection stack balanced between them.
class RHost {
    // Filled in by the interrupt look (see host.cpp).
    SEXP cont_ = R_NilValue;
    PROTECT_INDEX index_ = 0;
    bool interrupted_ = false;
    std::size_t refused_ = 0; // the bytes of the last request refused
    std::jmp_buf jump_;

    static bool interrupt_pending(void *ctx);
    static void *allocate(void *ctx, std::size_t bytes);
    static double random_index(void *ctx, double n);
    static void on_unwind(void *ctx, Rboolean jump);

  public:
    void begin();
    Host host();
    // Raises the error of a kernel's status under the name fn, or passes
    // R's interrupt on; returns only for Status::ok, with the protection
    // stack as begin() found it.
    void end(Status status, const char *fn, int cases);
};

// Runs work(pace), a kernel on R's thread that takes no memory of its own
// and returns false when its pace stopped it, with R's interrupt; passes
// the interrupt on to R once the kernel has returned.
template <class Work> void with_interrupts(const char *fn, Work work) {
    RHost r;
    r.begin();
    const Host host = r.host();
    Pace pace(&host, nullptr);
    const bool done = work(&pace);
    r.end(done ? Status::ok : Status::interrupted, fn, 0);
}

} // namespace linsplit

#endif
