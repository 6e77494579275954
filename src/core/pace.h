/*
 * How long work asks whether to stop.  A kernel counts the work it has done
 * in units of the data it reads or writes (cases times columns, products,
 * elements: never loop iterations, whose cost differs by orders of
 * magnitude between loops) and asks after every pace_grain units.  On the
 * thread that called the kernel, asking is a look at the host's interrupt,
 * which costs some microseconds; a second thread, which may never call the
 * host, reads a stop flag instead, which that look raises.  Work far below
 * the grain never asks, so small calls pay nothing.
 */
#ifndef LINSPLIT_CORE_PACE_H
#define LINSPLIT_CORE_PACE_H

#include "host.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace linsplit {

// Units of work between two looks.  The slowest units (a double written to
// a page that is touched for the first time, a row gathered out of cache)
// take some nanoseconds, the fastest a fraction of one: a look every 1 to
// 20 ms, against the 0.2 s within which an interrupt must be answered, at
// a cost of well under a percent.
constexpr std::int64_t pace_grain = std::int64_t(1) << 21;

// The most a thread that waits for the other goes between two looks.
constexpr std::chrono::milliseconds pace_wait{5};

class Pace {
    const Host *host_;
    std::atomic<bool> *flag_;
    std::int64_t left_ = pace_grain;
    bool stopped_ = false;

  public:
    // host: the host of R's thread, or null on a second thread; flag: the
    // stop flag that the two threads share, or null.  With neither, work
    // never stops.
    Pace(const Host *host, std::atomic<bool> *flag) : host_(host), flag_(flag) {}

    bool stopped() const { return stopped_; }

    // Whether the other thread has raised the flag (a load, and nothing
    // more): true when the work must stop.
    bool flagged() {
        if (!stopped_ && flag_ && flag_->load(std::memory_order_relaxed)) stopped_ = true;
        return stopped_;
    }

    // Asks now: true when the work must stop.  A look that finds the
    // interrupt raises the flag, so that the other thread stops too.
    bool look() {
        if (flagged()) return true;
        if (host_ && host_->interrupted()) {
            if (flag_) flag_->store(true, std::memory_order_relaxed);
            stopped_ = true;
        }
        return stopped_;
    }

    // Stops the work here and on the other thread.
    void stop() {
        stopped_ = true;
        if (flag_) flag_->store(true, std::memory_order_relaxed);
    }

    // Counts `work` units done; true when the work must stop.
    bool step(std::int64_t work) {
        left_ -= work;
        if (left_ > 0) return false;
        left_ = pace_grain;
        return look();
    }

    // How many of a loop's pieces of `work` units each make about one
    // grain: a loop that steps once per that many pieces asks about once
    // per grain.
    static int pieces(std::int64_t work) {
        const std::int64_t k = work > 0 ? pace_grain / work : pace_grain;
        return k < 1 ? 1 : k > INT32_MAX ? INT32_MAX : static_cast<int>(k);
    }
};

// Runs body(first, last) over consecutive ranges of the n pieces of a loop
// (cases, elements), `work` units each, about one grain of work per range,
// asking pace (when not null) after each; false when it stopped.
template <class Index, class Body>
inline bool paced(Index n, std::int64_t work, Pace *pace, Body body) {
    if (pace == nullptr) {
        body(Index(0), n);
        return true;
    }
    const Index chunk = static_cast<Index>(Pace::pieces(work));
    for (Index i = 0; i < n;) {
        const Index last = n - i > chunk ? i + chunk : n;
        body(i, last);
        if (pace->step(static_cast<std::int64_t>(last - i) * work)) return false;
        i = last;
    }
    return true;
}

// A wait for the other thread that asks at least every pace_wait: call
// turn() until the awaited condition holds; it returns true when the wait
// must end because the work stops.
// The flag is read at every turn; the host, which costs more, when
// pace_wait has passed since the last look.  After some turns in place the
// processor is offered to others: the machine may have fewer cores than
// threads.
class PacedWait {
    Pace &pace_;
    int turns_ = 0;
    std::chrono::steady_clock::time_point next_;

  public:
    explicit PacedWait(Pace &pace)
        : pace_(pace), next_(std::chrono::steady_clock::now() + pace_wait) {}
    bool turn() {
        if (++turns_ > 64) std::this_thread::yield();
        if (pace_.flagged()) return true;
        if ((turns_ & 15) != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return false;
        next_ = now + pace_wait;
        return pace_.look();
    }
};

} // namespace linsplit

#endif
