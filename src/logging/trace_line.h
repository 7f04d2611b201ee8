// What a trace record may hold. Records carry text from outside the tool (a server's answer, a
// file name, the agent's answer), and they reach a terminal with --console_traces: written as
// one line of printable ASCII, no record can set the terminal's title, move its cursor or
// stand in the log as a forged record of its own.
#pragma once

#include <string>
#include <string_view>

namespace qx::logging {

// The text as one trace line: its trailing line ends dropped (the layout ends every record),
// then every control byte (C0 and DEL) and every byte outside ASCII written as an escape: \n,
// \r, \t, or \xNN. Valid UTF-8 is escaped too: a terminal that does not decode UTF-8 reads the
// bytes 0x80 to 0x9F inside it as C1 controls (0x9B opens a control sequence). A backslash
// stays as it is. The result is printable ASCII, which a second pass leaves as it is.
std::string traceLine(std::string_view text);

}  // namespace qx::logging
