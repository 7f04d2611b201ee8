// The "#!" line of a file as the kernel reads it when the file is run: whether it names an
// interpreter, which one, and its argument. A pure function of the file's first bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qx {

// How much of a file the kernel reads to find its "#!" line.
inline constexpr std::size_t kInterpreterLineBytes = 256;
// How many "#!" files in a row the kernel follows (a script whose interpreter is a script...):
// the first of them and four interpreters.
inline constexpr int kMaxScriptsInARow = 5;

struct InterpreterLine {
    enum class Kind {
        kNone,  // no "#!": a binary, or a file the kernel refuses
        // A line the kernel refuses with ENOEXEC, as a file without "#!": blanks only, or an
        // interpreter's name that goes on past what the kernel reads.
        kRefused,
        kInterpreter,  // the kernel runs `interpreter` with `argument` (if any), then the file
    };
    Kind kind = Kind::kNone;
    std::string interpreter;
    // Everything after the name and its blanks, trailing blanks dropped, as one word.
    std::optional<std::string> argument;
};

// `head` is the file's first bytes: kInterpreterLineBytes of them, or the whole of a shorter
// file; bytes past kInterpreterLineBytes are not looked at.
InterpreterLine parseInterpreterLine(std::string_view head);

}  // namespace qx
