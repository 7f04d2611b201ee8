// A guard for fuzz targets that run commands on the host: while it is armed, every call that
// would start a program, load a library, open a connection or create, change or remove a
// file fails with EPERM instead, and the first such call is remembered. Linked into a target,
// its definitions take the place of the C library's functions of the same names.
#pragma once

namespace qx::fuzz {

void armOutsideGuard();

// Disarms the guard; the name of the first refused call since arming, or null.
const char* disarmOutsideGuard();

}  // namespace qx::fuzz
