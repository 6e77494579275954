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
// running; its output arrays hold nothing meaningful.
enum class Status { ok = 0, no_memory, interrupted, too_many_cases };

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
