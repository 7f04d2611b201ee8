// log4cplus's initialiser for the whole process: it lives in one holder from startModule()
// until shutdownModule() (or exit). Also the module's own isTraceShutDown() (the tool has its
// own in trace_library_forwarding.cpp).
#include <atomic>
#include <memory>

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>

#include "logging/backend/trace_module.h"
#include "logging/trace_log.h"

namespace qx::logging {

namespace {

// Trivially destructible, so it is still readable by exit handlers that run after the
// holder below has been destroyed.
std::atomic<bool> traceShutDown{false};

void markShutDown() {
    traceShutDown.store(true, std::memory_order_release);
    detail::traceOn.store(false, std::memory_order_release);
}

// Shuts log4cplus down when the process exits without shutdownModule().
class TraceInitializerHolder {
  public:
    ~TraceInitializerHolder() { reset(); }

    void create() {
        if (!m_initializer) {
            m_initializer = std::make_unique<log4cplus::Initializer>();
        }
    }

    void reset() {
        if (m_initializer) {
            markShutDown();
            m_initializer.reset();
        }
    }

  private:
    std::unique_ptr<log4cplus::Initializer> m_initializer;
};

TraceInitializerHolder traceInitializerHolder;

}  // namespace

bool isTraceShutDown() { return traceShutDown.load(std::memory_order_acquire); }

void startModule() {
    if (isTraceShutDown()) {
        return;
    }
    traceInitializerHolder.create();
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
}

void shutdownModule() {
    markShutDown();
    traceInitializerHolder.reset();
}

}  // namespace qx::logging
