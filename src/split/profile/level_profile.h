/*
 * The profile of the level-division search (level_profile.cpp): the score
 * of every division of the levels that it compares, for looking at.  The
 * scores are the very doubles of the search, formed with the same sums in
 * the same orders (side_score.h).
 */
#ifndef LINSPLIT_SPLIT_PROFILE_LEVEL_PROFILE_H
#define LINSPLIT_SPLIT_PROFILE_LEVEL_PROFILE_H

#include "../../core/host.h"

namespace linsplit {

// Every division of the K levels that the level-division search considers
// (candidate c puts level l on side 2 when bit l - 1 of c is set), scored
// by its literal case-order side statistic where admissible, NA elsewhere;
// side_weight gets the weight of side 2.  Arrays of 2^(K-1) - 1 elements;
// *best the search's division (or -1).  Two levels are decided by their
// weights alone, as the search decides them.
struct FactorProfile {
    double *side_weight, *score;
    int best;
};
Status profile_factor(const int *codes, int n, int K, const double *y, int q, const int *weights,
                      int minweight, const double *expInf, const double *covInf, const Host &host,
                      FactorProfile *out);

} // namespace linsplit

#endif
