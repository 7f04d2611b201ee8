// A system call made to fail in this process, by a seccomp filter that answers it with an
// errno: how a test meets a failure the file system seldom gives (an attribute that cannot be
// read, say) without a seam in the code under test. The filter cannot be removed, so install it
// in a child of the test's (a death test's body).
#pragma once

namespace qx::test {

// From now on every call of system call `number` (SYS_fgetxattr, ...) in this process and its
// future children fails with `error`; false when the filter could not be installed.
bool failSystemCall(long number, int error);

}  // namespace qx::test
