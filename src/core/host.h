/*
 * What a kernel cannot know in advance, and asks of the layer that called
 * it: whether the user wants it to stop, working memory, and random
 * numbers.  The layer that reads R objects fills these in with R's
 * behaviour (an interrupt check, malloc with a garbage collection before
 * giving up, R's random number generator); native code may pass its own.
 * Kernels call them only from the thread that called the kernel, and never
 * from a thread of their own.
 */
#ifndef LINSPLIT_CORE_HOST_H
#define LINSPLIT_CORE_HOST_H

#include <cstddef>
#include <cstdlib>

namespace linsplit {

// What a kernel reports besides its results.  A kernel that returns
// anything but ok has given back every byte it took and left no thread
// running; its output arrays hold nothing meaningful.  not_converged: the
// eigen decomposition of a covariance (LAPACK) failed.
enum class Status { ok = 0, no_memory, interrupted, too_many_cases, not_converged };

struct Host {
    void *ctx = nullptr;
    // True when the kernel should stop now; a kernel asks between pieces of
    // work of a few milliseconds at most.
    bool (*interrupt_pending)(void *ctx) = nullptr;
    // Working memory, like malloc (null on failure); given back with free().
    void *(*allocate)(void *ctx, std::size_t bytes) = nullptr;
    // A uniformly distributed whole number in 0 .. n - 1, as a double, for
    // 1 <= n <= 2^31.  Kernels that draw (the permutation tests) need it;
    // the others never call it.  R's is R_unif_index(n), which sample()
    // draws with, so that a kernel's draws follow set.seed().
    double (*random_index)(void *ctx, double n) = nullptr;

    bool interrupted() const { return interrupt_pending != nullptr && interrupt_pending(ctx); }
    void *take(std::size_t bytes) const {
        return allocate != nullptr ? allocate(ctx, bytes) : std::malloc(bytes);
    }
    double draw_index(double n) const { return random_index(ctx, n); }
};

} // namespace linsplit

#endif
