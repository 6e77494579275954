/*
 * Working memory cut into arrays.
 */
#ifndef LINSPLIT_CORE_CARVER_H
#define LINSPLIT_CORE_CARVER_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace linsplit {

// Arrays cut from one block of working memory, each on a cache line.  The
// searches take their working memory from the host (malloc, in the end)
// rather than from R's transient stack: R counts what it hands out towards
// its next garbage collection, and the ~100 MB of a large search made it
// collect at almost every call.  Such a block is given back before the
// search returns, on every path.
class Carver {
    char *next_;
    std::size_t used_ = 64;

  public:
    static std::size_t lines(std::size_t bytes) { return (bytes + 63) & ~std::size_t(63); }
    // Bytes of a block that holds arrays of these byte sizes.
    static std::size_t room(std::initializer_list<std::size_t> sizes) {
        std::size_t total = 64; // to put the first array on a line
        for (std::size_t b : sizes)
            total += lines(b);
        return total;
    }
    // The first array starts on a multiple of align (64 or more, a power
    // of two), which the block must have room for beyond room().  A null
    // block only measures: take() then returns null, and used() tells the
    // bytes a block needs for what was taken (room() of their sizes).
    explicit Carver(void *block, std::size_t align = 64)
        : next_(block ? reinterpret_cast<char *>(
                            (reinterpret_cast<std::uintptr_t>(block) + align - 1) & ~(align - 1))
                      : nullptr) {}
    template <class T> T *take(std::size_t n) {
        T *p = reinterpret_cast<T *>(next_);
        const std::size_t bytes = lines(n * sizeof(T));
        if (next_) next_ += bytes;
        used_ += bytes;
        return p;
    }
    std::size_t used() const { return used_; }
};

} // namespace linsplit

#endif
