/*
 * The two threads of a large cut-point search, and how work passes between
 * them.
 *
 * Steps.  Each thread publishes how far it has come as a count of steps,
 * with a release store after the work of the step; the other reads it
 * with acquire before it touches what the step wrote (cut_search.cpp lists the
 * steps).  A stop flag, raised by R's thread when it sees the user's
 * interrupt or when it needs nothing more, ends every wait and every piece
 * of work on the second thread within a grain of work (pace.h); R's thread
 * then joins it.
 *
 * Buckets are sorted at most ring_slots ahead of the scan, each by
 * whichever thread claims it first: the sorting thread claims them in turn
 * until the scan is over, and the scan, rather than wait for the bucket it
 * needs, claims the next one not yet claimed, which may be that bucket
 * itself.  A slow sorting thread (the machine may be shared) then leaves
 * part of the sorting to the scan instead of holding it up.
 *
 * Memory order.  A bucket's sorted arrays live in the slot b % ring_slots.
 * The sorter writes them and then publishes b with a release store to the
 * slot's counter; the scan reads the counter with acquire before reading
 * the arrays, so it sees them complete.  Conversely the scan is done with
 * a slot when it releases its bucket (a release store of b + 1 to
 * `consumed`), and a sorter claims bucket c into the same slot only after
 * an acquire load shows c - consumed < ring_slots, so it never overwrites
 * what the scan still reads.  Claims are a compare-and-swap on `taken`,
 * so every bucket is sorted exactly once.  Each counter has a cache line of
 * its own: a thread waiting on one would otherwise take the line away from
 * the thread writing another.
 *
 * Neither thread calls into R: R is not thread-safe, and an R error would
 * leave the other thread running.  Every sum is formed by one thread in
 * its fixed order, so the result does not depend on which thread sorted
 * which bucket, nor on whether a second thread ran at all.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_HANDOVER_H
#define LINSPLIT_SPLIT_NUMERIC_HANDOVER_H

#include <atomic>
#include <thread>

namespace linsplit {
namespace numeric {

// Buckets sorted ahead of the scan, in a ring of this many slots.
constexpr int ring_slots = 4;

// The buckets of one group, numbered from 0 within it.
class Ring {
    alignas(64) std::atomic<int> taken_{0};    // the next bucket not yet claimed
    alignas(64) std::atomic<int> consumed_{0}; // buckets the scan is done with
    alignas(64) std::atomic<bool> over_{false};
    struct alignas(64) Holding {
        std::atomic<int> bucket{-1};
    } holds_[ring_slots]; // the bucket last published in each slot
    int count_ = 0;

  public:
    static int slot(int b) { return b % ring_slots; }
    // For a group of `count` buckets.  Only while the other thread cannot
    // read the ring: the step that hands it the group publishes this too.
    void reset(int count) {
        taken_.store(0, std::memory_order_relaxed);
        consumed_.store(0, std::memory_order_relaxed);
        over_.store(false, std::memory_order_relaxed);
        for (Holding &h : holds_)
            h.bucket.store(-1, std::memory_order_relaxed);
        count_ = count;
    }

    // Whether every bucket has been claimed.
    bool exhausted() const { return taken_.load(std::memory_order_acquire) >= count_; }
    // Claims the next bucket not yet claimed if it lies fewer than
    // ring_slots ahead of `base` (a bucket whose slot the scan may still
    // read); returns it, or -1 when there is none to claim now.
    int claim(int base) {
        int c = taken_.load(std::memory_order_acquire);
        if (c >= count_ || c - base >= ring_slots) return -1;
        return taken_.compare_exchange_strong(c, c + 1, std::memory_order_acq_rel) ? c : -1;
    }
    // For the sorting thread: claims ahead of what the scan has released.
    int claim() { return claim(consumed_.load(std::memory_order_acquire)); }
    // Bucket b is sorted into its slot.
    void publish(int b) { holds_[slot(b)].bucket.store(b, std::memory_order_release); }
    bool ready(int b) const { return holds_[slot(b)].bucket.load(std::memory_order_acquire) == b; }
    // The scan is done with bucket b: its slot may take bucket b + ring_slots.
    void release(int b) { consumed_.store(b + 1, std::memory_order_release); }
    // The scan is over; the sorting thread stops claiming.
    void close() { over_.store(true, std::memory_order_release); }
    bool closed() const { return over_.load(std::memory_order_acquire); }
};

// The steps a thread has published.
class Steps {
    alignas(64) std::atomic<int> done_{0};

  public:
    void publish(int step) { done_.store(step, std::memory_order_release); }
    bool reached(int step) const { return done_.load(std::memory_order_acquire) >= step; }
};

// The second thread: runs work() from start() until it returns; join()
// waits for it.  Nothing it runs may call into R.
class Helper {
    std::thread thread_;

  public:
    // False, having run nothing, when no thread can be had.
    template <class Work> bool start(Work work) noexcept {
        try {
            thread_ = std::thread(work);
        } catch (...) {
            return false;
        }
        return true;
    }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    ~Helper() { join(); }
};

} // namespace numeric
} // namespace linsplit

#endif
