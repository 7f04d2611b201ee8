#include "cli/memory_guard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "support/system/memory_reserve.h"
#include "testsupport/sanitizers.h"

namespace qx {
namespace {

using test::kAddressSanitizer;

const char* const kToldLine = "^qx-tools: output not written whole: not enough memory\n$";

[[noreturn]] void throwBadAlloc() { throw std::bad_alloc(); }
[[noreturn]] void throwBadArrayLength() { throw std::bad_array_new_length(); }
[[noreturn]] void throwLogicError() { throw std::logic_error("broken invariant"); }

// As a destructor that allocates while an earlier failure unwinds: nothing can catch it.
void callWithoutExceptions(void (*call)()) noexcept { call(); }

// Exit-time work (atexit handlers, static destructors) would need the memory that ran out, or
// run while other threads still use what it destroys: the told line must be the last word.
void markExitTimeWork() {
    const char marker[] = "exit-time work ran\n";
    (void)!::write(STDERR_FILENO, marker, sizeof marker - 1);
}

// Memory run out where nothing can catch it is told and ends with status 1, running no
// exit-time work; every other reason for terminate keeps its abort (and core file), so faults
// of the program are not hidden. The same when the guard was installed twice: it must not
// take itself for the handler it replaced.
TEST(MemoryGuardDeathTest, TerminateTellsMemoryRunOutAndAbortsOnAnythingElse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        void (*call)();
        bool told;
    } cases[] = {
        {"bad_alloc", &throwBadAlloc, true},
        {"bad_array_new_length", &throwBadArrayLength, true},
        {"logic_error", &throwLogicError, false},
        {"terminate without an exception", [] { std::terminate(); }, false},
    };
    for (const int installs : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", installed " + std::to_string(installs) + "x");
            const auto run = [&] {
                std::atexit(&markExitTimeWork);
                for (int i = 0; i < installs; ++i) {
                    installMemoryGuard();
                }
                callWithoutExceptions(c.call);
            };
            if (c.told) {
                EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), kToldLine);
            } else {
                EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), "");
            }
        }
    }
}

// A destructor that allocates while an exception unwinds.
struct AllocatesWhenDestroyed {
    std::size_t size;
    bool* allocated;
    ~AllocatesWhenDestroyed() {
        try {
            ::operator delete(::operator new(size));
            *allocated = true;
        } catch (const std::bad_alloc&) {
        }
    }
};

// With memory gone, a failed allocation throws and keeps the reserve, also when that failure is
// swallowed; the reserve serves one made while an exception unwinds (as the JSON library's
// destructor does for a large document).
TEST(MemoryGuardDeathTest, ReserveServesTheUnwindingOnly) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        installMemoryGuard();
        takeMemoryReserve();
        // Room for the process as it stands and 1 MB more, besides the reserve it holds.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit = {used + (1u << 20), used + (1u << 20)};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            std::exit(2);
        }
        const auto fails = [](std::size_t size) {
            try {
                ::operator delete(::operator new(size));
                return false;
            } catch (const std::bad_alloc&) {
                return true;
            }
        };
        const auto allocatesWhileUnwinding = [](std::size_t size) {
            bool allocated = false;
            try {
                const AllocatesWhenDestroyed local{size, &allocated};
                throw std::runtime_error("unwinding");
            } catch (const std::runtime_error&) {
            }
            return allocated;
        };
        const bool outside = fails(8u << 20) && fails(8u << 20);
        std::exit(outside && allocatesWhileUnwinding(8u << 20) ? 0 : 3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
