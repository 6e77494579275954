/*
 * The pages of the working memory of large cut-point searches: asked for
 * as large pages, and touched for the first time a piece at a time.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_HUGE_PAGES_H
#define LINSPLIT_SPLIT_NUMERIC_HUGE_PAGES_H

#include "../../core/exactness.h"
#include "../../core/pace.h"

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

// Maps every page of the block, a piece at a time, counting each byte as
// an eighth of a unit of work on pace; false when pace stopped it.  A page
// touched for the first time costs the system some microseconds (when the
// machine is a virtual one, sometimes a hundred times more), and the
// scatter touches nearly every page of its block within its first cases:
// mapped there, the pages would keep a look at the interrupt waiting for
// all of them.  Where the kernel can map a range in one call, it does, which
// also spares a fault per page.
bool map_pages(void *p, std::size_t bytes, Pace &pace);

} // namespace numeric
} // namespace linsplit

#endif
