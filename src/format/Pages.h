#pragma once

#include <QtGlobal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace Format {

// Gives the whole memory pages inside [begin, end) back to the system while the buffer that
// holds them stays allocated: a large layer of a model file that has been read through is
// not kept in memory until the whole buffer is freed. The caller owns the buffer alone and
// never reads that range again (it would read zeros).
inline void give_back_pages(const char *begin, const char *end)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (std::uintptr_t(begin) + page - 1) / page * page;
    const std::uintptr_t last = std::uintptr_t(end) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

} // namespace Format
