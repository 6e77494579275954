/*
 * The host that the entry points give the kernels (r_host.cpp): R's
 * interrupt, working memory by malloc with a garbage collection before it
 * gives up, and R's random numbers; and the R error of a kernel's status.
 */
#ifndef LINSPLIT_ENTRY_R_HOST_H
#define LINSPLIT_ENTRY_R_HOST_H

#include "../core/host.h"
#include "../core/pace.h"

#include <linsplit.h>

#include <csetjmp>
#include <cstddef>

namespace linsplit {

// Make one per call with begin(), hand host() to the kernels, and end() it
// on R's thread once they have returned, before the call returns or
// raises; end() passes an interrupt that a kernel reported on to R.
// begin() and end() keep R's protection stack balanced between them.
class RHost {
    // Filled in by the interrupt look (see r_host.cpp).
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
