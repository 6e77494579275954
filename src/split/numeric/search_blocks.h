/*
 * The two blocks of working memory of the cut-point search, each described
 * once: one function lists a block's arrays in the order they lie in it,
 * and runs over a carver that only measures (to size the block) and then
 * over one that cuts the block taken.  A block sized by one list and cut by
 * another would overrun silently.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SEARCH_BLOCKS_H
#define LINSPLIT_SPLIT_NUMERIC_SEARCH_BLOCKS_H

#include "handover.h"
#include "scatter.h"
#include "second_stage.h"

#include "../../core/carver.h"

#include <cstddef>
#include <cstdint>

namespace linsplit {
namespace numeric {

// The first block, taken before a second thread may start: the layout of
// the buckets, the scratch of the moments of y, covInf's diagonal when the
// caller takes no covInf, and the second thread's histogram when it shares
// the survey.
struct LayoutSizes {
    std::size_t bins;        // bins of the first stage, and one more
    std::size_t cases;       // n
    std::size_t buckets;     // the most buckets there can be
    std::size_t cov_doubles; // the moments' scratch (0: none)
    std::size_t diagonal;    // covInf's diagonal (0: none)
    bool their_bins;         // a histogram for the second thread
};

struct LayoutArrays {
    BucketLayout layout;
    double *cov = nullptr;
    double *diagonal = nullptr;
    int *their_bins = nullptr;
};

// Cuts the first block's arrays from c, in their order.
void carve_layout(Carver &c, const LayoutSizes &s, LayoutArrays &a);

// The second block: one group's records (heads, and bodies apart), the
// stages of each thread that scatters, the scratch of the bucket sort of
// each thread that sorts (sized by the widest bucket), the ring of sorted
// buckets, and the scan's four padded columns.
struct RecordSizes {
    std::size_t group_slots; // slots of the largest group
    std::size_t hs, q;       // doubles of a head, and of a row of y
    bool rows_in_head;
    int scatterers;            // threads that scatter (1 or 2)
    std::size_t stage_slots;   // slots of one thread's stages
    std::size_t stage_buckets; // buckets of the largest group
    int sorters;               // threads that sort (1 or 2)
    std::size_t widest;        // records of the widest bucket
    std::size_t counts;        // ints of the sort's counts
    int slots;                 // sorted buckets held at once
    bool unit;                 // every weight that counts is 1
    std::size_t column_bytes;  // one padded column
};

// One thread's stages; `reversed` only for the one that scatters down.
struct StageArrays {
    double *head_stage, *body_stage, *reversed;
    int *staged;
};

struct SortArrays {
    std::uint64_t *keys, *keys_to;
    int *pos, *pos_to, *count;
};

struct SlotArrays {
    int *pos;
    unsigned char *flags;
    double *w;
};

struct RecordArrays {
    double *head, *body;
    StageArrays stages[2];
    SortArrays sorts[2];
    SlotArrays slots[ring_slots];
    double *left, *diag, *expInf, *inv;
};

// Cuts the second block's arrays from c, in their order.
void carve_records(Carver &c, const RecordSizes &s, RecordArrays &a);

// What the scatter of each thread and the second stage read of the second
// block, beside its arrays.
struct RecordUse {
    const double *x;
    const int *weights;
    const BucketLayout *layout;
    std::size_t hs, q;
    bool unit, rows_in_head;
    bool beside; // two threads scatter and sort
    int count_stride;
    double largest; // the x of the last sorted case
    int scanned;    // cases the scan may add
};

// Points the scatter of each thread (one, or two beside) and the second
// stage at the arrays of a.
void wire_records(const RecordArrays &a, const RecordUse &u, BucketScatter *scatters,
                  SecondStage &ss);

// The bytes of a block that carve(c, s, a) cuts.
template <class Sizes, class Arrays>
std::size_t block_bytes(void (*carve)(Carver &, const Sizes &, Arrays &), const Sizes &s) {
    Carver measure(nullptr);
    Arrays unused{};
    carve(measure, s, unused);
    return measure.used();
}

} // namespace numeric
} // namespace linsplit

#endif
