// A property of the input's result that must hold: when it does not, the target stops as a
// crash would, so that libFuzzer keeps the input.
#pragma once

namespace qx::fuzz {

inline void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace qx::fuzz
