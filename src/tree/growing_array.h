/*
 * An array that grows by doubling, its memory from the host (no .cpp).
 * The engine's nodes and pools live in these, so that a tree of a million
 * nodes is a few arrays rather than a million allocations, and no C++
 * exception can leave the engine: a refused allocation is a false return.
 */
#ifndef LINSPLIT_TREE_GROWING_ARRAY_H
#define LINSPLIT_TREE_GROWING_ARRAY_H

#include "../core/host.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace linsplit {
namespace tree {

template <class T> class GrowingArray {
    static_assert(std::is_trivially_copyable<T>::value, "moved by memcpy");
    T *data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;

  public:
    GrowingArray() = default;
    GrowingArray(const GrowingArray &) = delete;
    GrowingArray &operator=(const GrowingArray &) = delete;
    ~GrowingArray() { release(); }

    // Room for at least n elements; false when the host refuses it.
    bool reserve(std::size_t n, const Host &host) {
        if (n <= capacity_) return true;
        std::size_t c = capacity_ ? capacity_ : 16;
        while (c < n)
            c *= 2;
        // The host's memory is malloc's (given back with free()), so the
        // array is first grown by realloc: a large one in place, or by
        // moving its pages, without holding the old and the new copy at
        // once (which at the node table's last doublings was the engine's
        // peak).  Only when that fails is the host asked (R's host collects
        // garbage and tries again) and the elements copied.
        if (data_ != nullptr) {
            void *grown = std::realloc(static_cast<void *>(data_), c * sizeof(T));
            if (grown != nullptr) {
                data_ = static_cast<T *>(grown);
                capacity_ = c;
                return true;
            }
        }
        T *p = static_cast<T *>(host.take(c * sizeof(T)));
        if (p == nullptr) return false;
        if (size_) std::memcpy(static_cast<void *>(p), data_, size_ * sizeof(T));
        std::free(data_);
        data_ = p;
        capacity_ = c;
        return true;
    }
    bool push(const T &v, const Host &host) {
        if (size_ == capacity_ && !reserve(size_ + 1, host)) return false;
        data_[size_++] = v;
        return true;
    }
    // n more elements, unset; a pointer to the first, or null.
    T *extend(std::size_t n, const Host &host) {
        if (!reserve(size_ + n, host)) return nullptr;
        T *p = data_ + size_;
        size_ += n;
        return p;
    }
    void clear() { size_ = 0; }
    void pop() { size_--; }
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T &operator[](std::size_t i) { return data_[i]; }
    const T &operator[](std::size_t i) const { return data_[i]; }
};

// Scratch that keeps the largest size asked for, for the arrays of a
// node's work that every node needs again.
template <class T> class Scratch {
    GrowingArray<T> a_;

  public:
    // n elements (at least one), unset; null when the host refuses them.
    T *get(std::size_t n, const Host &host) {
        if (!a_.reserve(n ? n : 1, host)) return nullptr;
        return a_.data();
    }
    std::size_t bytes() const { return a_.capacity() * sizeof(T); }
    // What the last get() returned (null before any).
    const T *data() const { return a_.data(); }
};

} // namespace tree
} // namespace linsplit

#endif
