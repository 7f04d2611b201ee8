// Linked into the test build qx-tools-unrestricted only. With QX_TEST_RELAY_ALLOCATION_FAILS
// in the environment, the relay fails as an allocation would right after its first piece of
// text went out, so that tests see how a document cut by memory exhaustion is told without
// starving the machine of memory.
#include <cstdlib>
#include <new>

#include "support/output/json_relay.h"

namespace {

[[noreturn]] void failAllocation() { throw std::bad_alloc(); }

[[maybe_unused]] const bool relayFaultArmed = [] {
    if (std::getenv("QX_TEST_RELAY_ALLOCATION_FAILS") == nullptr) {
        return false;
    }
    qx::setRelayPieceHook(&failAllocation);
    return true;
}();

}  // namespace
