#include "logging/trace_line.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::logging {
namespace {

// Whatever the bytes, a trace line is printable ASCII: terminal controls (C0, DEL, C1 raw or
// in UTF-8), bytes of any other encoding and line ends inside the text are escaped; the line
// ends a record's text closes with are dropped.
TEST(TraceLine, ControlAndNonAsciiBytesAreEscaped) {
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"plain text (1/2) \\ ~", "plain text (1/2) \\ ~"},
        {"title \x1b]0;TITLE\x07 clear \x1b[2J", "title \\x1b]0;TITLE\\x07 clear \\x1b[2J"},
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", "GET / HTTP/1.1\\r\\nHost: h"},
        {"a\tb\nc", "a\\tb\\nc"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"del\x7f", "del\\x7f"},
        {"raw CSI \x9b"
         "2J",
         "raw CSI \\x9b2J"},
        {"CSI in UTF-8 \xc2\x9b"
         "2J",
         "CSI in UTF-8 \\xc2\\x9b2J"},
        {"caf\xc3\xa9 \xff", "caf\\xc3\\xa9 \\xff"},
        {"\n\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string line = traceLine(c.text);
        EXPECT_EQ(line, c.line) << c.line;
        EXPECT_EQ(traceLine(line), line) << "a second pass changes " << c.line;
    }
}

}  // namespace
}  // namespace qx::logging
