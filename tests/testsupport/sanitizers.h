// Which sanitizer a test binary (and the tool, built alike) runs under.
#pragma once

namespace qx::test {

// AddressSanitizer reserves terabytes of address space at start, so no address-space limit a
// test sets (prlimit --as, ulimit -v) leaves a program built with it room to run.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace qx::test
