// Memory running out, wherever it happens, ends the tool as a failure to write its output
// (status 1 and one line on standard error), never as an abort.
#pragma once

namespace qx {

// Installs the process's allocation-failure and terminate handlers. A failed allocation throws
// std::bad_alloc, except the first one made while an exception unwinds: it is served from the
// reserve (support/system/memory_reserve.h), so that destroying a large document (the JSON
// library's destructor allocates a work stack) does not end the process, and the trace record
// and the kit's release follow. Where memory runs out with no handler to catch it all the same
// (a document larger than the reserve covers), the terminate handler writes "qx-tools: output
// not written whole: not enough memory" and ends the process with status 1, allocating nothing.
// Anything else that calls terminate is a fault of the program and still aborts. Either way, a
// service the tool stopped is started again by its guard once the process has ended
// (restart_guard.h).
void installMemoryGuard() noexcept;

}  // namespace qx
