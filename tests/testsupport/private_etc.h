// Runs a test body in a child process whose /etc is a private, writable overlay of the real
// one (own mount namespace), so code with fixed /etc paths can be tested without touching
// the host. Needs root; the body reports through the usual EXPECT/ASSERT macros.
#pragma once

#include <functional>
#include <string>

namespace qx::test {

enum class PrivateEtcOutcome { Passed, Failed, Unavailable };

// body gets a scratch folder (on a private tmpfs) for files outside /etc.
PrivateEtcOutcome runWithPrivateEtc(const std::function<void(const std::string& scratch)>& body);

// In runWithPrivateEtc's body: an empty tmpfs over /proc, as a chroot or a small container has
// no /proc. True when /proc/self is gone.
bool hideProc();

}  // namespace qx::test

// Runs body with a private /etc; skips the test where mount namespaces are not available.
#define QX_RUN_WITH_PRIVATE_ETC(body)                                                      \
    do {                                                                                   \
        const auto qxOutcome = ::qx::test::runWithPrivateEtc(body);                        \
        if (qxOutcome == ::qx::test::PrivateEtcOutcome::Unavailable) {                     \
            GTEST_SKIP() << "no private mount namespace (needs root)";                     \
        }                                                                                  \
        EXPECT_EQ(qxOutcome, ::qx::test::PrivateEtcOutcome::Passed) << "see child output"; \
    } while (0)
