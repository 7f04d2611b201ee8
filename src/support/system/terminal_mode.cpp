#include "support/system/terminal_mode.h"

#include <unistd.h>

#include <cstdio>

namespace qx {

TerminalModeGuard::TerminalModeGuard() {
    if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
        termios raw = m_saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        m_restore = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

TerminalModeGuard::~TerminalModeGuard() {
    // Putting the saved settings back, rather than setting the flags again, keeps a terminal
    // that had some of them off as it was.
    if (m_restore) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
    }
}

}  // namespace qx
