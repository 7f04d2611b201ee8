/*
 * Makes one system call fail with a chosen errno in this process and its future children, by
 * installing a seccomp filter. The filter allows every call when the architecture differs from the
 * build's. Otherwise it returns the error for the one call number and allows every other call.
 */
#include "testsupport/system_call_fault.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

namespace qx::test {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArchitecture = 0;
#endif

}  // namespace

bool failSystemCall(long number, int error) {
    // On an architecture with no known audit value, no filter is installed and false is returned.
    if (kArchitecture == 0) {
        return false;
    }
    // Another architecture's numbers (a 32-bit call) are let through: they name other calls.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // Jump offsets count the instructions after the jump. A mismatched architecture skips 3, to
    // the allow return, and a mismatched number skips 1.
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // No-new-privs must be set first, or an unprivileged process is refused a filter.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace qx::test
