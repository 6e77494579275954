/*
 * The arrays of the cut-point search's two blocks, in the order they lie
 * in them (see search_blocks.h).
 */
#include "search_blocks.h"

#include <algorithm>

namespace linsplit {
namespace numeric {

void carve_layout(Carver &c, const LayoutSizes &s, LayoutArrays &a) {
    BucketLayout &l = a.layout;
    l.bin_count = c.take<int>(s.bins);
    // Each case's bin is kept, and then turned into its bucket in a pass
    // of its own: looked up while scattering, the map of up to 2^18 bins
    // would miss the cache at every case.
    l.case_bucket = c.take<int>(s.cases);
    l.bucket_start = c.take<int>(s.buckets);
    l.bucket_top = c.take<int>(s.buckets);
    l.first_end = c.take<int>(s.buckets);
    l.second_start = c.take<int>(s.buckets);
    l.group_first = c.take<int>(s.buckets + 1);
    if (s.cov_doubles > 0) a.cov = c.take<double>(s.cov_doubles);
    if (s.diagonal > 0) a.diagonal = c.take<double>(s.diagonal);
    if (s.their_bins) a.their_bins = c.take<int>(s.bins);
}

void carve_records(Carver &c, const RecordSizes &s, RecordArrays &a) {
    a.head = c.take<double>(s.group_slots * s.hs);
    a.body = s.rows_in_head ? nullptr : c.take<double>(s.group_slots * s.q);
    // The second thread puts a stage's records in the other order first.
    const std::size_t reversed = stage_records * std::max(s.hs, s.rows_in_head ? 0 : s.q);
    for (int k = 0; k < s.scatterers; k++) {
        StageArrays &st = a.stages[k];
        st.head_stage = c.take<double>(s.stage_slots * s.hs);
        st.body_stage = s.rows_in_head ? nullptr : c.take<double>(s.stage_slots * s.q);
        st.reversed = k == 1 ? c.take<double>(reversed) : nullptr;
        st.staged = c.take<int>(s.stage_buckets);
    }
    for (int k = 0; k < s.sorters; k++) {
        SortArrays &so = a.sorts[k];
        so.keys = c.take<std::uint64_t>(s.widest);
        so.keys_to = c.take<std::uint64_t>(s.widest);
        so.pos = c.take<int>(s.widest);
        so.pos_to = c.take<int>(s.widest);
        so.count = c.take<int>(s.counts);
    }
    for (int k = 0; k < s.slots; k++) {
        SlotArrays &sl = a.slots[k];
        sl.pos = c.take<int>(s.widest);
        sl.flags = c.take<unsigned char>(s.widest);
        sl.w = s.unit ? nullptr : c.take<double>(s.widest);
    }
    a.left = reinterpret_cast<double *>(c.take<char>(s.column_bytes));
    a.diag = reinterpret_cast<double *>(c.take<char>(s.column_bytes));
    a.expInf = reinterpret_cast<double *>(c.take<char>(s.column_bytes));
    a.inv = reinterpret_cast<double *>(c.take<char>(s.column_bytes));
}

void wire_records(const RecordArrays &a, const RecordUse &u, BucketScatter *scatters,
                  SecondStage &ss) {
    const int threads = u.beside ? 2 : 1;
    for (int k = 0; k < threads; k++) {
        BucketScatter &d = scatters[k];
        const StageArrays &st = a.stages[k];
        d.xv = u.x;
        d.weights = u.weights;
        d.case_bucket = u.layout->case_bucket;
        d.bucket_end = k == 0 ? u.layout->first_end : u.layout->second_start;
        d.down = k == 1;
        d.head = a.head;
        d.body = a.body;
        d.head_stage = st.head_stage;
        d.body_stage = st.body_stage;
        d.reversed = st.reversed;
        d.staged = st.staged;
        d.hs = u.hs;
        d.q = static_cast<int>(u.q);
        d.unit = u.unit;
        d.rows_in_head = u.rows_in_head;
        d.direct = u.rows_in_head && u.hs <= 3;
    }
    ss.layout = u.layout;
    ss.head = a.head;
    ss.unit = u.unit;
    for (int k = 0; k < threads; k++) {
        const SortArrays &so = a.sorts[k];
        ss.sorters[k] = BucketSort{so.keys,  so.keys_to,     so.pos, so.pos_to,
                                   so.count, u.count_stride, u.hs,   u.unit};
    }
    // Where the records' rows of y lie: after the head's x (and weight),
    // or apart.
    ss.rows_base = u.rows_in_head ? a.head + (u.unit ? 1 : 2) : a.body;
    ss.rows_stride = u.rows_in_head ? u.hs : u.q;
    ss.hs = u.hs;
    ss.largest = u.largest;
    ss.scanned = u.scanned;
    for (int k = 0; k < (u.beside ? ring_slots : 1); k++) {
        ss.slots[k].hs = u.hs;
        ss.slots[k].stride = ss.rows_stride;
        ss.slots[k].pos = a.slots[k].pos;
        ss.slots[k].flags = a.slots[k].flags;
        ss.slots[k].w = a.slots[k].w;
    }
}

} // namespace numeric
} // namespace linsplit
