/*
 * Sort of one bucket, and the tie rule
 *
 * A case's tie value is the x of the next later case (in sorted order)
 * with a positive weight: no split falls between the case and it when the
 * two are equal.  Walking the sorted bucket backwards finds it for every
 * case at once; for the bucket's last case it is passed in (the first x of
 * a later bucket is larger, so NaN stands for it there).
 */
#include "bucket_sort.h"

#include "keys.h"
#include "radix_sort.h"

namespace linsplit {
namespace numeric {

bool BucketSort::operator()(const BucketParts &parts, double next, double largest,
                            SortedBucket &out, Pace &pace) const {
    const double *head = parts.head;
    const int s = parts.first + parts.second;
    // The first part's cases come before the second's in case order: the
    // keys in this order, sorted stably, keep equal values in case order.
    // Every pass goes a grain at a time: one bucket can hold nearly every
    // case, and the last pass reads its records out of order.
    const bool keyed = paced(s, 1, &pace, [&](int r0, int r1) {
        for (int r = r0; r < r1; r++) {
            const int p = r < parts.first ? r : parts.mid + (r - parts.first);
            bk[r] = sort_key(head[static_cast<std::size_t>(p) * hs]);
            bp[r] = p;
        }
    });
    if (!keyed || !sort_pairs(bk, bp, tk, tp, s, count, count_stride, pace)) return false;
    out.head = head;
    out.rows = parts.rows;
    // Backwards, from the bucket's last case, each taking the tie value of
    // the one after it.
    return paced(s, 4, &pace, [&](int r0, int r1) {
        double after = next;
        for (int r = s - 1 - r0; r >= s - r1; r--) {
            const int p = bp[r];
            const double *h = head + static_cast<std::size_t>(p) * hs;
            const double x = h[0];
            out.pos[r] = p;
            if (!unit) out.w[r] = h[1];
            out.flags[r] = static_cast<unsigned char>((x >= largest ? ends_scan : 0) |
                                                      (after == x ? tied : 0));
            if (unit || h[1] > 0) after = x;
        }
        next = after;
    });
}

} // namespace numeric
} // namespace linsplit
