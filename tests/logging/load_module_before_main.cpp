// Loads the trace module before main, as the tool does when a command line asks for traces,
// so that every logging test runs against it. The tests of the layer without a module are in
// tests/logging/module (their own binary, which loads nothing by itself).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging/checked_opener.h"
#include "logging/trace_module_loader.h"
#include "testsupport/loadable_code.h"

namespace {

const bool traceModuleLoaded = [] {
    std::string error;
    if (!qx::logging::loadTraceModule(qx::test::loadableCode(QX_TRACE_MODULE),
                                      &qx::test::openCheckedModule, &error)) {
        std::fprintf(stderr, "trace module not loaded: %s\n", error.c_str());
        std::abort();
    }
    qx::logging::setLogFileOpener(qx::test::checkedLogFileOpener());
    return true;
}();

}  // namespace
