#include "logging/trace_library.h"

#include <atomic>
#include <memory>

#include <log4cplus/helpers/loglog.h>
#include <log4cplus/initializer.h>

#include "logging/trace_log.h"

namespace qx::logging {

namespace {

// Trivially destructible, so it is still readable by exit handlers that run after the
// holder below has been destroyed.
std::atomic<bool> traceShutDown{false};

// Shuts log4cplus down when the process exits without shutdownTraceLibrary().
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
            traceShutDown.store(true, std::memory_order_release);
            m_initializer.reset();
        }
    }

  private:
    std::unique_ptr<log4cplus::Initializer> m_initializer;
};

TraceInitializerHolder traceInitializerHolder;

}  // namespace

bool isTraceShutDown() { return traceShutDown.load(std::memory_order_acquire); }

void startTraceLibrary() {
    if (isTraceShutDown()) {
        return;
    }
    traceInitializerHolder.create();
    log4cplus::helpers::LogLog::getLogLog()->setQuietMode(true);
}

void shutdownTraceLibrary() {
    traceShutDown.store(true, std::memory_order_release);
    traceInitializerHolder.reset();
}

}  // namespace qx::logging
