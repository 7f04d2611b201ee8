// Raw, unbuffered standard input for the life of the object: no echo, no line mode, no
// signal keys. The settings read at construction are put back exactly as they were, and only
// when they could be read (standard input that is not a terminal is left alone); a signal
// that ends the tool meanwhile (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) puts them back first.
// A job in the background of its controlling terminal changes nothing, and is never stopped
// for trying.
#pragma once

#include <termios.h>

namespace qx {

class TerminalModeGuard {
  public:
    TerminalModeGuard();
    ~TerminalModeGuard();
    TerminalModeGuard(const TerminalModeGuard&) = delete;
    TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

  private:
    termios m_saved{};
    bool m_restore = false;
};

}  // namespace qx
