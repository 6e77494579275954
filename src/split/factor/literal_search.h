/*
 * The level-division search by its definition (literal_search.cpp): one
 * pass over the cases per candidate, which defines the result.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_LITERAL_SEARCH_H
#define LINSPLIT_SPLIT_FACTOR_LITERAL_SEARCH_H

#include "level_division.h"

#include "../../core/host.h"

#include <cstdint>

namespace linsplit {
namespace factor {

// The literal search: one pass over the cases per candidate.  Scratch:
// literal_doubles(K, q) doubles, zero-filled.  Returns Status::interrupted
// when the user asks it to stop.
std::size_t literal_doubles(int K, int q);
Status literal_search(const Search &st, const double *expInf, const double *covInf, int *levelsplit,
                      double *work, const Host &host);

// Writes the level split of candidate c.
void write_split(int candidate, int K, int *levelsplit);

} // namespace factor
} // namespace linsplit

#endif
