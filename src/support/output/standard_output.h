// Standard output of the whole process goes through std::cout, and std::cout through one
// writer that keeps why the output failed, so that the end of main can tell a document that
// was not written whole instead of ending as if it had been.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>

namespace qx {

// The reason given for a document cut by memory exhaustion.
inline constexpr const char* kOutputOutOfMemory = "not enough memory";

// Routes std::cout through the recording writer. It writes through the C library's stdout,
// so that text printed with stdio (by the command kit, say) keeps its order. Once, at start,
// before any file is opened: a standard descriptor found closed is opened on /dev/null, and a
// closed standard output counts as a failed write (EBADF).
void recordStandardOutput();

// Notes that the document being printed was not written whole, for `reason` (a text that
// lives as long as the process). Only the first failure is kept. Never throws.
void noteOutputNotWhole(const char* reason) noexcept;

// Flushes standard output and returns why it was not written whole (a text to use at once);
// null when it was, and also when the first failure was a reader that went away (EPIPE):
// nobody is left to read the rest, and such a pipeline has always ended the tool quietly.
const char* outputFailure();

// Forgets every noted failure (for tests).
void forgetOutputFailure();

// Runs `print`, which writes one document to std::cout. An exception it throws leaves the
// document cut, or not printed at all: noted here and never passed on, so that no second
// document follows a cut one.
template <typename Print>
void printDocument(Print&& print) noexcept {
    try {
        print();
    } catch (const std::bad_alloc&) {
        noteOutputNotWhole(kOutputOutOfMemory);
    } catch (const std::length_error&) {
        noteOutputNotWhole(kOutputOutOfMemory);
    } catch (const std::exception&) {
        noteOutputNotWhole("internal error");
    }
}

}  // namespace qx
