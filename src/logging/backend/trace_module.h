// What the trace module's files share beyond the public logging headers.
#pragma once

#include <cstdarg>

namespace qx::logging {

// Creates log4cplus's initialiser (once) and silences log4cplus's internal log.
void startModule();
// Ends every later statement of the module, then destroys the initialiser. Runs by itself
// at exit when never called.
void shutdownModule();

// The statement's formatting from an argument list (the tool's statements arrive this way).
const char* formatTraceMessageList(const char* format, std::va_list args);

}  // namespace qx::logging
