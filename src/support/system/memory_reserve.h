// Memory kept back for work to come: the address space the tool keeps for allocations made
// while an error unwinds (the front end's memory guard serves them from it), one reserve per
// process, freed for good when used or given back; and room taken from the system before a step
// that must not run short once it has begun, given back just before that step.
#pragma once

#include <cstddef>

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

// Room of the system's, held as mapped address space that is never touched: while it is held,
// the process has that much less left under an address-space or data limit (ulimit -v, -d);
// released, exactly that much more.
class MemoryRoom {
  public:
    MemoryRoom() = default;
    ~MemoryRoom() { release(); }
    MemoryRoom(const MemoryRoom&) = delete;
    MemoryRoom& operator=(const MemoryRoom&) = delete;

    // Holds `bytes` of room, releasing any held before; false, holding none, where the system
    // has not that much left for the process.
    bool take(std::size_t bytes) noexcept;
    void release() noexcept;

  private:
    void* m_start = nullptr;
    std::size_t m_size = 0;
};

}  // namespace qx
