#include "support/system/sigpipe_hold.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace qx {

namespace {

sigset_t pipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

SigpipeHold::SigpipeHold() noexcept {
    const int savedErrno = errno;
    const sigset_t held = pipeSignal();
    m_changed = pthread_sigmask(SIG_BLOCK, &held, &m_previousMask) == 0 &&
                sigismember(&m_previousMask, SIGPIPE) == 0;
    errno = savedErrno;
}

SigpipeHold::~SigpipeHold() {
    if (!m_changed) {
        return;
    }
    const int savedErrno = errno;
    // A failed write raised it for this thread: it must not reach the action once the mask
    // opens. Open before, nothing could have been pending then.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const sigset_t held = pipeSignal();
        const timespec now = {0, 0};
        while (sigtimedwait(&held, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    errno = savedErrno;
}

}  // namespace qx
