#include "support/system/memory_reserve.h"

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

}  // namespace qx
