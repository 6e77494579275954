/*
 * Saved outputs of the exported kernels: the harness.
 *
 * The program dlopens a built linsplit.so, looks up every kernel that
 * <linsplit.h> declares by its exported name, and runs them inside an
 * embedded R on inputs drawn from a splitmix64 generator seeded by the name
 * of each group of calls and the call's number, so that the inputs depend
 * on nothing but this program.  Each call writes one line: its id, then
 * either the R error that ended it or everything it wrote into the arrays
 * it was given (each array one element longer than it needs, and filled
 * beforehand with a marker, so that elements left alone and writes past the
 * end show too) and what it returned.
 *
 * Only <linsplit.h> is used of the library's headers: its declarations give
 * the function types; nothing links against the library.
 */
#ifndef LINSPLIT_GOLDEN_H
#define LINSPLIT_GOLDEN_H

#include <linsplit.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Every kernel that the saved outputs cover.
#define GOLDEN_KERNELS(X)                                                                          \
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
    X(C_split_factor)

struct Kernels {
#define GOLDEN_MEMBER(name) decltype(&::name) name = nullptr;
    GOLDEN_KERNELS(GOLDEN_MEMBER)
#undef GOLDEN_MEMBER
};

extern Kernels lib;

// splitmix64, and the draws made from it.  Only exact operations (integer
// arithmetic, and sums and products of doubles that are the same under
// any IEEE-754 compiler without contraction) form the inputs.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unif() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(double p) { return unif() < p; }
    // Roughly normal: a sum of four uniforms, centred.
    double normalish() { return unif() + unif() + unif() + unif() - 2.0; }
    template <class T> T pick(std::initializer_list<T> v) {
        return v.begin()[below(static_cast<int>(v.size()))];
    }
};

// Markers for the elements of an output array that a kernel did not write.
constexpr std::uint64_t marker_bits = 0x7FF4C0FFEE0000A5ull; // a NaN
constexpr int marker_int = 0x5A5A5A5A;

double marker_double();
std::vector<double> marked_doubles(std::size_t n); // n + 1 markers
std::vector<int> marked_ints(std::size_t n);       // n + 1 markers

// What one call returned and wrote, element by element.
class Out {
  public:
    void d(double v);
    void i(int v);
    void ds(const double *v, std::size_t n);
    void ds(const std::vector<double> &v) { ds(v.data(), v.size()); }
    void is(const int *v, std::size_t n);
    void is(const std::vector<int> &v) { is(v.data(), v.size()); }
    // A few elements in full (doubles as %a, NaNs by their bits); more as
    // 128 bits of the SHA-256 of their bytes and their count.
    std::string encode() const;

  private:
    struct Item {
        char tag;
        std::uint64_t bits;
    };
    std::vector<Item> items_;
};

// One call: its inputs are drawn, then the kernel runs under call(), and
// what it wrote is recorded into out when it returned.
struct Call {
    int index = 0; // the call's number in its group, from 1
    Out out;
    bool raised = false;
    std::string message;
    // Runs f() under R_tryCatchError; false when an R error ended it.  f
    // should only call the kernel: an R error longjmps out of its frame.
    template <class F> bool call(F &&f) {
        using Fn = std::remove_reference_t<F>;
        run_guarded([](void *p) { (*static_cast<Fn *>(p))(); }, &f);
        return !raised;
    }

  private:
    void run_guarded(void (*run)(void *), void *f);
};

// R objects of one call, protected until the call is recorded.
class Keep {
  public:
    Keep() = default;
    Keep(const Keep &) = delete;
    Keep &operator=(const Keep &) = delete;
    ~Keep();
    SEXP operator()(SEXP s);
    SEXP dbl(const std::vector<double> &v);
    SEXP ints(const std::vector<int> &v);
    SEXP lgl(const std::vector<int> &v);
    SEXP matrix(const std::vector<double> &v, int nrow, int ncol);
    // A factor of these codes and K levels "L1".."LK".
    SEXP factor(const std::vector<int> &codes, int K, bool ordered = false);
    SEXP list(std::initializer_list<SEXP> elements);
    SEXP eval(const char *code); // the value of an R expression

  private:
    std::vector<SEXP> kept_;
};

// Registers a group of `count` calls: body(rng, call) for each, the rng
// seeded by the group's name and the call's number.
void group(const char *name, int count, const std::function<void(Rng &, Call &)> &body);

// Sets or removes options(linsplit.threads) for the calls that follow.
void set_threads_option(const char *value); // "1", "2" or nullptr to remove

// Inputs.
std::vector<double> draw_doubles(Rng &g, int n, int kind = -1);
void sprinkle_missing(Rng &g, std::vector<double> &v, double p);
std::vector<int> draw_weights(Rng &g, int n, bool negative = false);
std::vector<int> draw_codes(Rng &g, int n, int K, bool missing = true);
std::vector<double> draw_matrix(Rng &g, int n, int q, int kind = -1);
constexpr int n_double_kinds = 10;

// The groups of each part of the library.
void shape_groups();
void weight_groups();
void linstat_groups();
void moment_groups();
void teststat_groups();
void driver_groups();
void split_groups();

#endif
