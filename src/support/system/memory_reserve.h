// The address space the tool keeps back for allocations made while an error unwinds (the front
// end's memory guard serves them from it): one reserve per process, freed for good when used or
// given back.
#pragma once

namespace qx {

// Takes the reserve, where the limits leave room for it. Only after the trace module and the
// command kit have loaded: taken before, it would leave them no room at limits where a lower
// one, too low for the reserve, left them enough, and raising a limit would turn the traces off
// or fail the kit's load.
void takeMemoryReserve() noexcept;

// Frees the reserve for good; true when one was held. The memory guard frees it for an
// allocation made while an error unwinds. Work that needs no unwinding allocation and says
// its own memory shortage (the service restart) takes its room back, so that a limit high
// enough for the reserve never leaves that work less room than a lower one.
bool releaseMemoryReserve() noexcept;

}  // namespace qx
