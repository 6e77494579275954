/*
 * Scratch memory from R's transient stack, and the entry points' own looks
 * at the user's interrupt.
 *
 * R_alloc's memory is released by R itself when an error ends the .Call,
 * and by a function on its normal return by restoring the stack mark it
 * took on entry (vmaxget/vmaxset): kernels that native callers run in a
 * loop then do not grow the stack.  Working memory that the kernels take
 * themselves is given back before they return.
 */
#ifndef LINSPLIT_ENTRY_SCRATCH_H
#define LINSPLIT_ENTRY_SCRATCH_H

#include <linsplit.h>

#include <R_ext/Memory.h>
#include <R_ext/Utils.h>

#include <cstdint>
#include <cstring>

namespace linsplit {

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

} // namespace linsplit

#endif
