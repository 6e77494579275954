/*
 * Case-order side statistics of many candidates
 *
 * The candidates of a round are cut into batches (the lanes of a kernel,
 * rescore_kernels.h) and the batches into groups of about 2048
 * candidates.  A group's side statistics are summed over the cases chunk
 * by chunk: the chunk's levels and products are made once and stay in the
 * cache while every batch of the group adds them, so that the cases are
 * read from memory once per group, not once per batch; every sum still
 * takes its cases in case order, chunk after chunk.
 *
 * Groups are claimed one at a time by R's thread and, with a large round,
 * by a second one; each group's sums are formed by the thread that claimed
 * it, in the same order, so the result does not depend on which thread did
 * what.  The second thread touches only the call's own memory, taken
 * before it starts, never calls R, and is joined before the round returns.
 */
#include "rescore.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace linsplit {
namespace factor {

namespace {

// Cases per chunk: their products and levels stay in the second-level cache.
constexpr int chunk_cases = 8192;
// Candidates per group.
constexpr int group_candidates = 2048;
// Additions (cases times lanes) between two looks at the user's interrupt,
// or at the flag that stops the second thread: a few milliseconds.
constexpr std::int64_t interrupt_work = std::int64_t(1) << 24;
// Additions of a round from which a second thread pays for itself.
constexpr std::int64_t parallel_work = std::int64_t(1) << 23;

struct Round {
    const Search *st;
    bool unit;
    const int *cand;
    int m;
    Isa isa;
    int lanes, batches, per_group, groups;
    double *stat;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
};

// One thread's share: groups claimed until none is left.  host is null on
// the second thread.  Returns false when stopped.
bool sum_groups(Round &rd, const Host *host, double *products, std::uint8_t *levels, void *masks) {
    const Search &st = *rd.st;
    const int n = st.n, q = st.q, L = rd.lanes;
    std::int64_t since = 0;
    for (;;) {
        const int g = rd.next.fetch_add(1, std::memory_order_relaxed);
        if (g >= rd.groups) return true;
        const int first = g * rd.per_group;
        const int last = first + rd.per_group < rd.batches ? first + rd.per_group : rd.batches;
        std::memset(rd.stat + static_cast<std::size_t>(first) * L * q, 0,
                    static_cast<std::size_t>(last - first) * L * q * sizeof(double));
        for (int j0 = 0; j0 < n; j0 += chunk_cases) {
            const int len = n - j0 < chunk_cases ? n - j0 : chunk_cases;
            const int *w = st.weights + j0;
            const int *codes = st.codes + j0;
            for (int i = 0; i < len; i++)
                levels[i] = static_cast<std::uint8_t>(w[i] > 0 ? codes[i] - 1 : 0);
            for (int b = first; b < last; b++) {
                const int *cand = rd.cand + static_cast<std::size_t>(b) * L;
                const int mb = rd.m - b * L < L ? rd.m - b * L : L;
                const int lanes = kernel_lanes(rd.isa, mb);
                build_masks(rd.isa, cand, mb, lanes, st.K, masks);
                for (int k = 0; k < q; k++) {
                    const double *y = st.y + static_cast<std::size_t>(k) * n + j0;
                    const double *p = y;
                    if (!rd.unit) {
                        for (int i = 0; i < len; i++)
                            products[i] = y[i] * static_cast<double>(w[i]);
                        p = products;
                    }
                    double *acc = rd.stat + (static_cast<std::size_t>(b) * q + k) * L;
                    add_chunk(rd.isa, lanes, p, levels, len, masks, acc);
                    since += static_cast<std::int64_t>(len) * lanes;
                    if (since < interrupt_work) continue;
                    since = 0;
                    if (rd.stop.load(std::memory_order_relaxed)) return false;
                    if (host && host->interrupted()) {
                        rd.stop.store(true, std::memory_order_relaxed);
                        return false;
                    }
                }
            }
        }
    }
}

} // namespace

int rescore_capacity(int K, int q) {
    const std::int64_t candidates = (std::int64_t(1) << (K - 1)) - 1;
    std::int64_t cap = (std::int64_t(1) << 19) / (q > 0 ? q : 1);
    if (cap > (std::int64_t(1) << 15)) cap = std::int64_t(1) << 15;
    if (cap > candidates) cap = candidates;
    cap = (cap + every_batch - 1) / every_batch * every_batch;
    return static_cast<int>(cap < every_batch ? every_batch : cap);
}

void carve_rescore(Carver &c, int K, int q, int n, int capacity, int threads, RescoreBuffers *buf) {
    const std::size_t chunk =
        static_cast<std::size_t>(n < chunk_cases ? (n > 0 ? n : 1) : chunk_cases);
    buf->stat = c.take<double>(static_cast<std::size_t>(capacity) * q);
    for (int t = 0; t < 2; t++) {
        if (t >= threads) {
            buf->products[t] = nullptr;
            buf->levels[t] = nullptr;
            buf->masks[t] = nullptr;
            continue;
        }
        buf->products[t] = c.take<double>(chunk);
        buf->levels[t] = c.take<unsigned char>(chunk);
        buf->masks[t] = c.take<double>(mask_bytes(K) / sizeof(double));
    }
}

Status case_order_sides(const Search &st, bool unit, const int *cand, int m, Isa isa, int threads,
                        const Host &host, const RescoreBuffers &buf) {
    Round rd;
    rd.st = &st;
    rd.unit = unit;
    rd.cand = cand;
    rd.m = m;
    rd.isa = isa;
    rd.lanes = batch_lanes(isa);
    rd.batches = (m + rd.lanes - 1) / rd.lanes;
    // At least four groups where there are batches enough, so that two
    // threads share a round of a few thousand candidates too.
    const int quarter = (rd.batches + 3) / 4;
    rd.per_group = group_candidates / rd.lanes > 1 ? group_candidates / rd.lanes : 1;
    if (rd.per_group > quarter) rd.per_group = quarter > 0 ? quarter : 1;
    rd.groups = (rd.batches + rd.per_group - 1) / rd.per_group;
    rd.stat = buf.stat;
    const bool beside = threads >= 2 && buf.masks[1] && rd.groups >= 2 &&
                        static_cast<std::int64_t>(m) * st.n * st.q >= parallel_work;
    std::thread helper;
    std::atomic<bool> helper_done{false};
    if (beside) {
        try {
            helper = std::thread([&rd, &buf, &helper_done] {
                sum_groups(rd, nullptr, buf.products[1], buf.levels[1], buf.masks[1]);
                helper_done.store(true, std::memory_order_release);
            });
        } catch (...) {
            // No second thread: this one claims every group.
        }
    }
    bool done = sum_groups(rd, &host, buf.products[0], buf.levels[0], buf.masks[0]);
    if (helper.joinable()) {
        // The second thread may still be in its last group, which can take
        // far longer than the user should wait: keep looking meanwhile.
        while (done && !helper_done.load(std::memory_order_acquire)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (host.interrupted()) {
                rd.stop.store(true, std::memory_order_relaxed);
                done = false;
            }
        }
        helper.join();
    }
    return done && !rd.stop.load(std::memory_order_relaxed) ? Status::ok : Status::interrupted;
}

void side_stat(const RescoreBuffers &buf, Isa isa, int q, int u, double *t) {
    const int L = batch_lanes(isa);
    const std::size_t b = static_cast<std::size_t>(u / L), lane = static_cast<std::size_t>(u % L);
    for (int k = 0; k < q; k++)
        t[k] = buf.stat[(b * q + k) * L + lane];
}

} // namespace factor
} // namespace linsplit
