#include "cli/memory_guard.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "cli/tool_main.h"
#include "support/output/standard_output.h"
#include "support/system/memory_reserve.h"

namespace qx {

namespace {

std::terminate_handler previousHandler = nullptr;

// While an exception unwinds, an allocation that fails may be a destructor's (the JSON
// library's work stack for a large document), where a failure ends the process: the reserve is
// freed for it and the allocation tried again. Anywhere else the failure is thrown and the
// reserve kept, also when the exception is then swallowed (a trace statement's).
void onAllocationFailure() {
    if (std::uncaught_exceptions() > 0 && releaseMemoryReserve()) {
        return;
    }
    throw std::bad_alloc();
}

// Only the type is looked at: rethrowing to catch by base class would allocate again.
bool isMemoryExhaustion(const std::type_info* type) {
    return type != nullptr &&
           (*type == typeid(std::bad_alloc) || *type == typeid(std::bad_array_new_length));
}

void writeAll(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written < 0) {
            return;  // nothing else could tell it
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void onTerminate() {
    if (isMemoryExhaustion(abi::__cxa_current_exception_type())) {
        // The same line main's own handling writes; stdio and the trace log may need memory.
        writeAll(kOutputNotWrittenPrefix);
        writeAll(kOutputOutOfMemory);
        writeAll("\n");
        ::_exit(kOutputNotWrittenStatus);
    }
    // A broken invariant (a joinable thread destroyed, another exception from a noexcept
    // function) keeps its abort and core file: it is a fault to find, not a state to report.
    if (previousHandler != nullptr) {
        previousHandler();
    }
    std::abort();
}

}  // namespace

void installMemoryGuard() noexcept {
    std::set_new_handler(&onAllocationFailure);
    const std::terminate_handler previous = std::set_terminate(&onTerminate);
    if (previous != &onTerminate) {
        previousHandler = previous;
    }
}

}  // namespace qx
