/*
 * Large pages for the working memory of large cut-point searches.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_HUGE_PAGES_H
#define LINSPLIT_SPLIT_NUMERIC_HUGE_PAGES_H

#include "../../core/exactness.h"

#include <cstddef>

namespace linsplit {
namespace numeric {

// A large page of x86-64 Linux, and the smallest block of working memory
// that is worth aligning to one and asking for in such pages.
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t huge_block = 4 * huge_page;

// The records of a large input fill many megabytes that were just mapped,
// and faulting them in a page of 4 kB at a time costs about as much as
// the sort.  Where the kernel offers it, ask for large pages over the whole
// pages inside the block; it is only a hint, and a refusal changes nothing.
void advise_huge_pages(void *p, std::size_t bytes);

} // namespace numeric
} // namespace linsplit

#endif
