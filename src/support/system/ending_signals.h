// Holds back the signals that end the tool (SIGHUP, SIGINT, SIGTERM) for a stretch that must
// not be cut short, such as the time between stopping a service and starting it again.
#pragma once

#include <signal.h>

namespace qx {

class EndingSignalsHeldBack {
  public:
    // Blocks the signals in the calling thread and catches them in every other thread. A
    // signal the tool ignores stays ignored.
    EndingSignalsHeldBack();
    // Puts the actions and the mask back; a signal that came meanwhile then ends the tool as
    // it would have at its arrival.
    ~EndingSignalsHeldBack();
    EndingSignalsHeldBack(const EndingSignalsHeldBack&) = delete;
    EndingSignalsHeldBack& operator=(const EndingSignalsHeldBack&) = delete;

  private:
    sigset_t m_previousMask;
    struct sigaction m_previousActions[3];
    bool m_caught[3] = {false, false, false};
};

}  // namespace qx
