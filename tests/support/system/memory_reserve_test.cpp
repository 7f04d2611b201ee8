#include "support/system/memory_reserve.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testsupport/sanitizers.h"

namespace qx {
namespace {

using test::kAddressSanitizer;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A figure of /proc/self/status in bytes ("VmSize", "VmData"); 0 when it cannot be read.
std::size_t ownStatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == name + ":") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// Whether `size` bytes more can be mapped now.
bool roomFor(std::size_t size) {
    void* const start =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return false;
    }
    ::munmap(start, size);
    return true;
}

// Under an address-space or a data limit (ulimit -v, -d) 8 MiB above what the process holds,
// the room held is the system's: 6 MiB more fit before it is taken, not while it is held, and
// again once it is released. Room beyond the limit is refused, holding nothing.
TEST(MemoryRoomDeathTest, HeldRoomCountsUnderTheLimitUntilReleased) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int resource;
        const char* figure;
    } cases[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.figure);
        const auto run = [&c] {
            const std::size_t held = ownStatusBytes(c.figure);
            const rlimit limit = {held + 8 * kMiB, held + 8 * kMiB};
            if (held == 0 || ::setrlimit(c.resource, &limit) != 0) {
                std::exit(2);
            }
            MemoryRoom room;
            const bool before = roomFor(6 * kMiB);
            const bool taken = room.take(6 * kMiB);
            const bool whileHeld = roomFor(6 * kMiB);
            room.release();
            const bool after = roomFor(6 * kMiB);
            const bool beyond = room.take(16 * kMiB);
            const bool afterRefusal = roomFor(6 * kMiB);
            std::exit(before && taken && !whileHeld && after && !beyond && afterRefusal ? 0 : 3);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace qx
