#include "support/system/memory_reserve.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace qx {

namespace {

// Enough for the work stack of a document with a million values in one array or object.
constexpr std::size_t kReserveSize = 16 * 1024 * 1024;

// Address space only until it is freed: the pages are never touched.
std::atomic<void*> reserve{nullptr};

}  // namespace

void takeMemoryReserve() noexcept { std::free(reserve.exchange(std::malloc(kReserveSize))); }

bool releaseMemoryReserve() noexcept {
    void* const held = reserve.exchange(nullptr);
    std::free(held);
    return held != nullptr;
}

bool MemoryRoom::take(std::size_t bytes) noexcept {
    release();
    if (bytes == 0) {
        return true;
    }
    // Mapped by itself, not through malloc: a block malloc served from its free lists would
    // prove nothing of the system's room, and freed, might give back none of it.
    void* const start =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return false;
    }
    m_start = start;
    m_size = bytes;
    return true;
}

void MemoryRoom::release() noexcept {
    if (m_start != nullptr) {
        ::munmap(m_start, m_size);
        m_start = nullptr;
        m_size = 0;
    }
}

}  // namespace qx
