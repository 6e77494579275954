/*
 * What a kernel cannot know in advance, and asks of the layer that called
 * it: whether the user wants it to stop, and working memory.  The layer
 * that reads R objects fills these in with R's behaviour (an interrupt
 * check, malloc with a garbage collection before giving up); native code
 * may pass its own.  Kernels call them only from the thread that called the
 * kernel, and never from a thread of their own.
 */
#ifndef LINSPLIT_CORE_HOST_H
#define LINSPLIT_CORE_HOST_H

#include <cstddef>
#include <cstdlib>

namespace linsplit {

// What a kernel reports besides its results.  A kernel that returns
// anything but ok has given back every byte it took and left no thread
// running; its output arrays hold nothing meaningful.  The kernels on node
// subsets, which native code calls with arguments that nothing has checked
// before, also check what they can in time proportional to the node
// (bad_argument to too_light).  The values are those of the LINSPLIT_*
// status codes in <linsplit_kernels.h>.
enum class Status {
    ok = 0,
    no_memory = 1,
    interrupted = 2,
    too_many_cases = 3,
    bad_argument = 4, // a size out of range, or a subset that is not increasing within 1..n
    bad_code = 5,     // a level code outside the levels at a case of non-zero weight
    weight_range = 6, // the weights that count sum outside the range of an int
    too_light = 7     // they sum to less than 2 where a search needs the moments of y
};

struct Host {
    void *ctx = nullptr;
    // True when the kernel should stop now; a kernel asks between pieces of
    // work of a few milliseconds at most.
    bool (*interrupt_pending)(void *ctx) = nullptr;
    // Working memory, like malloc (null on failure); given back with free().
    void *(*allocate)(void *ctx, std::size_t bytes) = nullptr;

    bool interrupted() const { return interrupt_pending != nullptr && interrupt_pending(ctx); }
    void *take(std::size_t bytes) const {
        return allocate != nullptr ? allocate(ctx, bytes) : std::malloc(bytes);
    }
};

} // namespace linsplit

#endif
