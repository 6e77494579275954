/*
 * Large pages for the working memory of large searches, and their first
 * touch.
 */
#include "huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace linsplit {
namespace numeric {

void advise_huge_pages(void *p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = huge_page;
    if (bytes < huge_block) return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

namespace {

// Pieces of this many bytes, each mapped in one call where the kernel can.
constexpr std::size_t map_piece = huge_page;

// Writes one byte of every page of the piece (a zero where nothing was
// written yet: the block is new).
void touch(char *from, char *to) {
    const std::size_t page = 4096;
    for (char *c = from; c < to; c += page)
        *static_cast<volatile char *>(c) = 0;
}

} // namespace

bool map_pages(void *p, std::size_t bytes, Pace &pace) {
    char *const begin = static_cast<char *>(p);
    char *const end = begin + bytes;
    // The pieces start on whole pages, as madvise needs.
    std::uintptr_t page = 4096;
#if defined(__linux__)
    page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
#endif
    char *c = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(begin) + page - 1) &
                                       ~(page - 1));
    if (c > end) c = end;
    touch(begin, c);
    bool populate = true;
    while (c < end) {
        char *const next = end - c > static_cast<std::ptrdiff_t>(map_piece) ? c + map_piece : end;
        const std::size_t whole = static_cast<std::size_t>(next - c) & ~(page - 1);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        // A kernel without the call (before Linux 5.14) refuses it, and the
        // pages are touched instead.
        populate = populate && whole > 0 && madvise(c, whole, MADV_POPULATE_WRITE) == 0;
#else
        populate = false;
#endif
        touch(populate ? c + whole : c, next);
        if (pace.step(static_cast<std::int64_t>(next - c) / 8)) return false;
        c = next;
    }
    return true;
}

} // namespace numeric
} // namespace linsplit
