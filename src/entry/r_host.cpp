/*
 * What the entry points give the kernels: R's interrupt, working memory and
 * R's random numbers.
 *
 * Interrupts.  R_CheckUserInterrupt() does not return when the user has
 * pressed Ctrl-C: R signals an interrupt condition, and the handler that
 * takes it (R's top level, or a tryCatch(interrupt = )) is reached by a
 * longjmp.  Run from a kernel, that jump would cross the kernel's frames
 * and leave its memory and its second thread behind.  So the look runs
 * inside R_UnwindProtect, whose clean-up, when R starts to jump, jumps
 * instead back into the look itself, which tells the kernel to stop.  The
 * kernel gives back what it holds and returns Status::interrupted, and
 * RHost::end() resumes R's own jump with R_ContinueUnwind, so that the
 * interrupt reaches its handler as if nothing had been in between.  The
 * only frames that the jump back crosses are those of R_UnwindProtect and
 * of R itself, which expect it; no C++ state lies between.
 *
 * The continuation that R_ContinueUnwind needs costs an allocation, so it
 * is made at the first look, which only a kernel with some milliseconds of
 * work makes; the millions of small calls of a forest never make one.
 */
#include "r_host.h"

#include "errors.h"

#include <R_ext/Random.h>
#include <Rinternals.h>

#include <cstdlib>

namespace linsplit {

namespace {

SEXP check_interrupt(void *) {
    R_CheckUserInterrupt();
    return R_NilValue;
}

void make_cont(void *out) {
    *static_cast<SEXP *>(out) = R_MakeUnwindCont();
}

void collect_garbage(void *) {
    R_gc();
}

} // namespace

void RHost::begin() {
    PROTECT_WITH_INDEX(R_NilValue, &index_);
}

Host RHost::host() {
    Host h;
    h.ctx = this;
    h.interrupt_pending = &RHost::interrupt_pending;
    h.allocate = &RHost::allocate;
    h.random_index = &RHost::random_index;
    return h;
}

void RHost::on_unwind(void *ctx, Rboolean jump) {
    if (jump) std::longjmp(static_cast<RHost *>(ctx)->jump_, 1);
}

bool RHost::interrupt_pending(void *ctx) {
    RHost *self = static_cast<RHost *>(ctx);
    if (self->interrupted_) return true;
    if (self->cont_ == R_NilValue) {
        // Without the continuation (its allocation failed) there is no way
        // to pass the interrupt on: the kernel goes on until the next look.
        SEXP cont = R_NilValue;
        if (!R_ToplevelExec(make_cont, &cont)) return false;
        self->cont_ = cont;
        REPROTECT(cont, self->index_);
    }
    if (setjmp(self->jump_)) {
        self->interrupted_ = true;
        return true;
    }
    R_UnwindProtect(check_interrupt, nullptr, &RHost::on_unwind, self, self->cont_);
    return false;
}

// A failed malloc may succeed once R has collected its garbage: an earlier
// search's R vectors that nothing refers to any more can be large.  R's
// collector runs finalizers, which could raise; R_ToplevelExec keeps such
// an error from jumping across the kernel.
void *RHost::allocate(void *ctx, std::size_t bytes) {
    void *p = std::malloc(bytes);
    if (p == nullptr) {
        R_ToplevelExec(collect_garbage, nullptr);
        p = std::malloc(bytes);
    }
    if (p == nullptr) static_cast<RHost *>(ctx)->refused_ = bytes;
    return p;
}

// R_unif_index reads the generator's state that GetRNGstate() loaded; the
// entry point brackets its kernel with GetRNGstate() and PutRNGstate().
// Neither it nor unif_rand raises.
double RHost::random_index(void *, double n) {
    return R_unif_index(n);
}

void RHost::end(Status status, const char *fn, int cases) {
    switch (status) {
    case Status::ok:
        UNPROTECT(1);
        return;
    case Status::interrupted:
        R_ContinueUnwind(cont_);
    case Status::no_memory:
        fail_no_memory(fn, refused_);
    case Status::too_many_cases:
        fail("%s: %d cases are too many to sort", fn, cases);
    case Status::not_converged:
        fail("%s: the eigen decomposition of the covariance did not converge", fn);
    // The entry points check their arguments before a kernel runs, so
    // these mean a fault of the library's own.
    case Status::bad_argument:
    case Status::bad_code:
    case Status::weight_range:
    case Status::too_light:
        break;
    }
    fail("%s: unexpected status %d", fn, static_cast<int>(status));
}

} // namespace linsplit
