#include "support/system/interpreter_line.h"

#include <cstring>

namespace qx {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* firstNotBlank(const char* from, const char* to) {
    for (; from < to; ++from) {
        if (!isBlank(*from)) {
            return from;
        }
    }
    return nullptr;
}

// A name ends at a blank or a NUL.
const char* firstNameEnd(const char* from, const char* to) {
    for (; from < to; ++from) {
        if (isBlank(*from) || *from == '\0') {
            return from;
        }
    }
    return nullptr;
}

}  // namespace

// The kernel's own reading: its buffer is zero-filled past a short file; a line without its
// newline in the buffer is taken only when the name ends inside it (an argument may be cut,
// the interpreter re-reads the file; a cut name never runs); one argument at most, its inner
// blanks kept; every word ends at a NUL.
InterpreterLine parseInterpreterLine(std::string_view head) {
    InterpreterLine line;
    std::string buffer(head.substr(0, kInterpreterLineBytes));
    buffer.resize(kInterpreterLineBytes, '\0');
    const char* const begin = buffer.data();
    if (begin[0] != '#' || begin[1] != '!') {
        return line;
    }
    const char* const last = begin + kInterpreterLineBytes - 1;
    const char* end = static_cast<const char*>(std::memchr(begin, '\n', kInterpreterLineBytes));
    if (end == nullptr) {
        // The buffer's last byte is looked at too: a name that a blank or a NUL there ends is
        // whole, and the kernel runs it (that byte then ends the line).
        end = firstNotBlank(begin + 2, last + 1);
        if (end == nullptr) {
            line.kind = InterpreterLine::Kind::kRefused;
            return line;
        }
        if (firstNameEnd(end, last + 1) == nullptr) {
            line.kind = InterpreterLine::Kind::kRefused;
            return line;
        }
        end = last;
    }
    // begin[1] is '!', which stops the trimming.
    while (isBlank(end[-1])) {
        --end;
    }
    const char* const name = firstNotBlank(begin + 2, end);
    if (name == nullptr || name == end) {
        line.kind = InterpreterLine::Kind::kRefused;
        return line;
    }
    const char* const nameEnd = firstNameEnd(name, end);
    line.kind = InterpreterLine::Kind::kInterpreter;
    line.interpreter.assign(name, nameEnd != nullptr ? nameEnd : end);
    if (nameEnd != nullptr && *nameEnd != '\0') {
        if (const char* argument = firstNotBlank(nameEnd, end)) {
            // Up to a NUL, as the kernel copies it.
            line.argument = std::string(argument, ::strnlen(argument, end - argument));
        }
    }
    return line;
}

}  // namespace qx
