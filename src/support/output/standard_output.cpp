#include "support/output/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>

namespace qx {

namespace {

// The first failure of standard output. The writer may be used from the kit's thread (a
// scan's progress lines), hence the lock.
struct OutputState {
    std::mutex lock;
    int writeError = 0;            // errno of the first failed write
    const char* reason = nullptr;  // or what kept a document from being written
};

OutputState& outputState() {
    // Never destroyed: std::cout is flushed at exit, after every static of ours is gone.
    static OutputState* const state = new OutputState;
    return *state;
}

void noteWriteError(int error) {
    OutputState& state = outputState();
    const std::lock_guard<std::mutex> held(state.lock);
    if (state.writeError == 0 && state.reason == nullptr) {
        state.writeError = error != 0 ? error : EIO;
    }
}

// No buffer of its own: every piece goes straight to stdio, as the library's own stream over
// stdout does, so that stdio's lock keeps pieces of two threads whole and the order with
// stdio's other writers stays. A failed write is kept with its errno, read right after it.
class RecordingStdout final : public std::streambuf {
  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        }
        if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) {
            noteWriteError(errno);
            return traits_type::eof();
        }
        return c;
    }

    std::streamsize xsputn(const char* data, std::streamsize size) override {
        const std::size_t written = std::fwrite(data, 1, static_cast<std::size_t>(size), stdout);
        if (written != static_cast<std::size_t>(size)) {
            noteWriteError(errno);
        }
        return static_cast<std::streamsize>(written);
    }

    int sync() override {
        if (std::fflush(stdout) != 0) {
            noteWriteError(errno);
            return -1;
        }
        return 0;
    }
};

}  // namespace

void recordStandardOutput() {
    // A standard descriptor closed at start (qx-tools ... >&-) would be the number of the next
    // file the tool opens, which would then get what is printed or told. /dev/null holds it
    // instead, lowest first, so that each open takes the number it is meant for; a closed
    // standard output is a failed write, as cat tells it.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fd == STDOUT_FILENO) {
            noteWriteError(EBADF);
        }
    }
    static RecordingStdout* const writer = new RecordingStdout;  // lives as long as std::cout
    std::cout.rdbuf(writer);
}

void noteOutputNotWhole(const char* reason) noexcept {
    OutputState& state = outputState();
    const std::lock_guard<std::mutex> held(state.lock);
    if (state.writeError == 0 && state.reason == nullptr) {
        state.reason = reason;
    }
}

const char* outputFailure() {
    // A buffered stream may fail only now, at its last flush.
    std::cout.flush();
    OutputState& state = outputState();
    const std::lock_guard<std::mutex> held(state.lock);
    if (state.writeError == EPIPE) {
        return nullptr;
    }
    if (state.writeError != 0) {
        return std::strerror(state.writeError);
    }
    if (state.reason != nullptr) {
        return state.reason;
    }
    // Whatever set the stream's bad bit without a write we saw failing.
    return std::cout.bad() ? "write error" : nullptr;
}

void forgetOutputFailure() {
    OutputState& state = outputState();
    const std::lock_guard<std::mutex> held(state.lock);
    state.writeError = 0;
    state.reason = nullptr;
}

}  // namespace qx
