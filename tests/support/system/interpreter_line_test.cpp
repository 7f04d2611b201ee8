// "#!" lines read as the kernel reads them, checked against the kernel itself.
#include "support/system/interpreter_line.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using Kind = InterpreterLine::Kind;

// Builds a line whose name after "#!" is nameLength bytes, a slash and nameLength - 1 'n's, so the
// whole line is nameLength + 3 bytes with the newline last; nameLength must be at least 1.
std::string lineWithName(std::size_t nameLength) {
    return "#!/" + std::string(nameLength - 1, 'n') + "\n";
}

TEST(InterpreterLine, ReadsTheLineAsTheKernelDoes) {
    // One head per row; argument is nullopt when the line gives no argument at all.
    struct Case {
        const char* what;
        std::string head;
        Kind kind;
        std::string interpreter;
        std::optional<std::string> argument;
    };
    // Long enough for the read buffer to cut it; the row expects what is left after the 10 bytes
    // of "#!/bin/sh " once the buffer's last byte is also taken off.
    const std::string longArgument(300, 'a');
    const Case cases[] = {
        {"a binary", "\177ELF\2\1\1", Kind::kNone, "", std::nullopt},
        {"a script without #!", "echo hello\n", Kind::kNone, "", std::nullopt},
        {"an empty file", "", Kind::kNone, "", std::nullopt},
        {"# and ! apart", "# !/bin/sh\n", Kind::kNone, "", std::nullopt},
        {"plain", "#!/bin/sh\necho\n", Kind::kInterpreter, "/bin/sh", std::nullopt},
        {"blanks around", "#! \t/bin/sh \t\r\n", Kind::kInterpreter, "/bin/sh", "\r"},
        {"Windows line end", "#!/bin/sh\r\n", Kind::kInterpreter, "/bin/sh\r", std::nullopt},
        {"one argument", "#!/usr/bin/env bash\n", Kind::kInterpreter, "/usr/bin/env", "bash"},
        // One argument, its inner blanks kept; trailing blanks dropped.
        {"argument with blanks", "#!/bin/sh -e  -x \t\n", Kind::kInterpreter, "/bin/sh", "-e  -x"},
        {"relative", "#!bin/sh\n", Kind::kInterpreter, "bin/sh", std::nullopt},
        {"no newline, short file", "#!/bin/sh", Kind::kInterpreter, "/bin/sh", std::nullopt},
        {"name ends at a NUL", std::string("#!/bin/sh\0 -e\n", 14), Kind::kInterpreter, "/bin/sh",
         std::nullopt},
        {"argument ends at a NUL", std::string("#!/bin/sh -e\0x\n", 15), Kind::kInterpreter,
         "/bin/sh", "-e"},
        {"argument cut by the buffer", "#!/bin/sh " + longArgument, Kind::kInterpreter, "/bin/sh",
         longArgument.substr(0, kInterpreterLineBytes - 1 - 10)},
        {"nothing named", "#!\n", Kind::kRefused, "", std::nullopt},
        {"blanks only", "#! \t \nexit 0\n", Kind::kRefused, "", std::nullopt},
        {"blanks to the end of the buffer", "#!" + std::string(300, ' '), Kind::kRefused, "",
         std::nullopt},
        // The newline at the buffer's last byte still counts; one byte later it is not read.
        {"longest name", lineWithName(kInterpreterLineBytes - 3), Kind::kInterpreter,
         lineWithName(kInterpreterLineBytes - 3).substr(2, kInterpreterLineBytes - 3),
         std::nullopt},
        {"name cut", lineWithName(kInterpreterLineBytes - 2), Kind::kRefused, "", std::nullopt},
        {"name cut, no newline", "#!/" + std::string(400, 'n'), Kind::kRefused, "", std::nullopt},
        // Without a newline in the buffer, a blank or the zero filling at its last byte still
        // ends the name.
        {"name ends at the buffer's last byte", "#!/" + std::string(252, 'n') + " -x\n",
         Kind::kInterpreter, "/" + std::string(252, 'n'), std::nullopt},
        {"name ends with a 255-byte file", "#!/" + std::string(252, 'n'), Kind::kInterpreter,
         "/" + std::string(252, 'n'), std::nullopt},
        {"name through the buffer's last byte", "#!/" + std::string(253, 'n') + " -x\n",
         Kind::kRefused, "", std::nullopt},
        // "#!" and its end of file: the buffer's zero filling ends an empty name.
        {"#! alone", "#!", Kind::kInterpreter, "", std::nullopt},
    };
    // Every field is compared for every row, so kNone and kRefused rows must give an empty
    // interpreter and no argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InterpreterLine line = parseInterpreterLine(c.head);
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(line.interpreter, c.interpreter);
        EXPECT_EQ(line.argument, c.argument);
    }
}

// The same reading as the kernel's: a file whose line the reading takes runs the interpreter
// with the argument read, and one whose line it refuses gets ENOEXEC from the kernel. The
// interpreter records its arguments; its name is padded to the length a row needs.
TEST(InterpreterLine, AgreesWithTheKernel) {
    test::TempDir dir;
    // The recorder overwrites this file with each argument it got, each followed by '|'.
    const std::string record = dir.file("record");
    // Returns a recorder path exactly length bytes long, padded with 'r's after dir's "r"; length
    // must be no shorter than that prefix. Rows asking for the same length share one file, written
    // only the first time.
    const auto recorder = [&](std::size_t length) {
        const std::string prefix = dir.file("r");
        std::string path = prefix + std::string(length - prefix.size(), 'r');
        if (!test::fileExists(path)) {
            test::writeFile(path, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\n");
            ::chmod(path.c_str(), 0755);
        }
        return path;
    };
    // A name of the prefix plus four 'r's, for rows where the name's length does not matter.
    const std::string shortName = recorder(dir.file("r").size() + 4);
    struct Case {
        const char* what;
        std::string head;
    };
    // Heads only: each row's verdict is taken from parseInterpreterLine, so the test shows the
    // parse and the kernel agree on these lines.
    const Case cases[] = {
        {"plain", "#!" + shortName + "\n"},
        {"argument with blanks", "#! " + shortName + "\t-e  -x \t\nbody\n"},
        {"argument cut by the buffer", "#!" + shortName + " " + std::string(400, 'a') + "\n"},
        {"argument ends at a NUL", "#!" + shortName + " -e" + std::string(1, '\0') + "x\n"},
        {"no newline, short file", "#!" + shortName},
        {"longest name", "#!" + recorder(kInterpreterLineBytes - 3) + "\n"},
        {"name cut", "#!" + recorder(kInterpreterLineBytes - 2) + "\n"},
        {"name ends at the buffer's last byte",
         "#!" + recorder(kInterpreterLineBytes - 3) + " -x\n"},
        {"name ends with a 255-byte file", "#!" + recorder(kInterpreterLineBytes - 3)},
        {"name through the buffer's last byte",
         "#!" + recorder(kInterpreterLineBytes - 2) + " -x\n"},
        {"nothing named", "#!  \nexit 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script is rewritten for each row at the same path, so the expected record can name
        // it.
        const std::string script = dir.write("script", c.head);
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
        ::unlink(record.c_str());
        char* const argv[] = {const_cast<char*>(script.c_str()), nullptr};
        // An empty environment, so none of the test's own variables reach the interpreter.
        char* const noEnvironment[] = {nullptr};
        pid_t child = 0;
        // posix_spawn hands back the exec's error number as its result rather than in errno, and
        // that result is what the refused rows compare.
        const int spawned =
            ::posix_spawn(&child, script.c_str(), nullptr, nullptr, argv, noEnvironment);
        int status = 0;
        if (spawned == 0) {
            // Waiting lets the recorder finish writing before the record is read.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        const InterpreterLine line = parseInterpreterLine(c.head);
        // A line the parse does not take must be one the kernel refuses with ENOEXEC.
        if (line.kind != Kind::kInterpreter) {
            EXPECT_EQ(spawned, ENOEXEC);
            continue;
        }
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);
        // The interpreter's "$@" holds the argument read, if any, then the script path; for
        // "argument with blanks" the record is "-e  -x|" followed by the script path and '|'.
        EXPECT_EQ(test::readFile(record),
                  (line.argument ? *line.argument + "|" : "") + script + "|");
    }
}

}  // namespace
}  // namespace qx
