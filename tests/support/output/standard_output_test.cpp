#include "support/output/standard_output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

namespace qx {
namespace {

enum class Target { kReadPipe, kClosedPipe, kFullDevice };

struct Outcome {
    std::string failure;  // outputFailure(), "(none)" for null
    std::string printed;  // what a reading pipe received
};

// Runs in a child process whose standard output is the target: the recording writer in place,
// a document printed through std::cout, `before` and `after` noted around it.
Outcome printInChild(Target target, const char* before, const char* after) {
    int report[2];
    int output[2];
    EXPECT_EQ(::pipe(report), 0);
    EXPECT_EQ(::pipe(output), 0);
    if (target == Target::kClosedPipe) {
        ::close(output[0]);
    }
    // Nothing of the test's own output may be written again by the child.
    std::cout.flush();
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_IGN);  // as the tool does
        const int out = target == Target::kFullDevice ? ::open("/dev/full", O_WRONLY) : output[1];
        ::dup2(out, STDOUT_FILENO);
        recordStandardOutput();
        if (before != nullptr) {
            noteOutputNotWhole(before);
        }
        std::cout << "{\n  \"RESULT\": \"OK\"\n}" << std::endl;
        if (after != nullptr) {
            noteOutputNotWhole(after);
        }
        const char* failure = outputFailure();
        const std::string text = failure != nullptr ? failure : "(none)";
        (void)!::write(report[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(output[1]);
    Outcome outcome;
    char buffer[256];
    ssize_t count;
    while ((count = ::read(report[0], buffer, sizeof buffer)) > 0) {
        outcome.failure.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(report[0]);
    if (target != Target::kClosedPipe) {
        while ((count = ::read(output[0], buffer, sizeof buffer)) > 0) {
            outcome.printed.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(output[0]);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return outcome;
}

// The first failure decides: a reader that went away first leaves nothing to tell, whatever
// comes after; a failed write or a noted cut is told, and a later one does not replace it.
TEST(StandardOutput, TheFirstFailureDecides) {
    const struct {
        const char* name;
        Target target;
        const char* before;
        const char* after;
        const char* failure;
    } cases[] = {
        {"written whole", Target::kReadPipe, nullptr, nullptr, "(none)"},
        {"full device", Target::kFullDevice, nullptr, nullptr, "No space left on device"},
        {"reader gone", Target::kClosedPipe, nullptr, nullptr, "(none)"},
        {"reader gone, then a cut noted", Target::kClosedPipe, nullptr, kOutputOutOfMemory,
         "(none)"},
        {"a cut noted, then the reader gone", Target::kClosedPipe, kOutputOutOfMemory, nullptr,
         kOutputOutOfMemory},
        {"a cut noted, then the device full", Target::kFullDevice, kOutputOutOfMemory, nullptr,
         kOutputOutOfMemory},
        {"device full, then a cut noted", Target::kFullDevice, nullptr, "internal error",
         "No space left on device"},
        {"a cut noted on a good pipe", Target::kReadPipe, nullptr, kOutputOutOfMemory,
         kOutputOutOfMemory},
    };
    for (const auto& c : cases) {
        const Outcome outcome = printInChild(c.target, c.before, c.after);
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        if (c.target == Target::kReadPipe) {
            EXPECT_EQ(outcome.printed, "{\n  \"RESULT\": \"OK\"\n}\n") << c.name;
        }
    }
}

// Whatever a document printer throws is noted with its reason and goes no further.
TEST(StandardOutput, PrintDocumentNotesWhatThePrinterThrows) {
    const struct {
        const char* name;
        void (*print)();
        const char* failure;
    } cases[] = {
        {"nothing", [] {}, nullptr},
        {"bad_alloc", [] { throw std::bad_alloc(); }, kOutputOutOfMemory},
        {"length_error", [] { throw std::length_error("too long"); }, kOutputOutOfMemory},
        {"another exception", [] { throw std::runtime_error("x"); }, "internal error"},
    };
    for (const auto& c : cases) {
        forgetOutputFailure();
        printDocument(c.print);
        const char* failure = outputFailure();
        EXPECT_STREQ(failure, c.failure) << c.name;
    }
    forgetOutputFailure();
}

}  // namespace
}  // namespace qx
