// Memory running out, wherever it happens, ends the tool as a failure to write its output
// (status 1 and one line on standard error), never as an abort.
#pragma once

namespace qx {

// Installs the process's allocation-failure and terminate handlers. The first allocation that
// fails releases a reserve held since start and throws std::bad_alloc, so that unwinding (the
// JSON library's destructor allocates a work stack for a large document), the trace record and
// the kit's release have memory left. Where memory runs out with no handler to catch it all the
// same (a larger document than the reserve covers), the terminate handler writes "qx-tools:
// output not written whole: not enough memory" and ends the process with status 1, allocating
// nothing. Anything else that calls terminate is a fault of the program and still aborts.
void installMemoryGuard() noexcept;

}  // namespace qx
