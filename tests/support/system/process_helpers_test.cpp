// Commands, service restart, system names and the memory-map dump.
#include "support/system/host_checks.h"
#include "support/system/memory_map_dump.h"
#include "support/system/process_scan.h"
#include "support/system/program_lookup.h"
#include "support/system/program_spawn.h"
#include "support/system/service_restart.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/system/elf_images.h"
#include "support/text/console_colors.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace qx {
namespace {

using test::ChildProcess;

TEST(SystemHelpers, FilesUsersAndSystemNames) {
    test::TempDir dir;
    const std::string file = dir.write("present", "x");
    EXPECT_TRUE(fileExists(file.c_str()));
    EXPECT_TRUE(fileExists(dir.path().c_str()));
    EXPECT_FALSE(fileExists(dir.file("absent").c_str()));
    EXPECT_FALSE(fileExists(nullptr));
    EXPECT_EQ(statPath(file), 0);
    EXPECT_EQ(statPath(dir.file("absent")), -1);
    EXPECT_EQ(isRoot(), ::getuid() == 0);

    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(getSystemName(), names.sysname);
    EXPECT_EQ(getSystemName(), names.sysname);  // from the cache
    EXPECT_TRUE(isLinux());
    EXPECT_FALSE(isDarwin());
    EXPECT_EQ(is32BitSystem(), sizeof(long) == 4);
}

TEST(ExecuteCommand, ReturnsAllOfStandardOutput) {
    EXPECT_EQ(executeCommand("printf 'a\\nb'"), "a\nb");
    // More than one read buffer, and bytes after a NUL are kept.
    EXPECT_EQ(executeCommand("head -c 2000 /dev/zero | tr '\\0' x"), std::string(2000, 'x'));
    EXPECT_EQ(executeCommand("printf 'a\\000b'"), std::string("a\0b", 3));
    // Standard error is not captured; a failing command gives what it printed.
    EXPECT_EQ(executeCommand("echo out; echo err >&2; exit 3"), "out\n");
    EXPECT_EQ(executeCommand("qx-no-such-command-here 2>/dev/null"), "");
}

TEST(RunProgram, PassesArgumentsWithoutAShell) {
    test::TempDir dir;
    EXPECT_EQ(runProgram({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(runProgram({"true"}), 0);
    EXPECT_EQ(runProgram({"qx-no-such-program-here"}), kProgramNotStarted);
    EXPECT_EQ(runProgram({}), kProgramNotStarted);
    EXPECT_EQ(runProgram({"sh", "-c", "kill -s KILL $$"}), -1);
    // What ran, and the signal that ended it.
    std::string path;
    int endingSignal = 0;
    ProgramOptions options;
    options.searchPath = "/bin";
    options.path = &path;
    options.endingSignal = &endingSignal;
    EXPECT_EQ(runProgram({"sh", "-c", "kill -s TERM $$"}, options), -1);
    EXPECT_EQ(path, "/bin/sh");
    EXPECT_EQ(endingSignal, SIGTERM);
    // The argument reaches touch as one file name: the ';' starts no second command.
    const test::WorkingFolder here(dir.path());
    const std::string name = "a; touch pwned";
    EXPECT_EQ(runProgram({"touch", name}), 0);
    EXPECT_TRUE(test::fileExists(dir.file(name)));
    EXPECT_FALSE(test::fileExists(dir.file("pwned")));
}

// A program prepared beforehand tells whether it can start and what it runs, then runs as
// runProgram runs it; one that cannot start says why, as runProgram would.
TEST(PreparedProgram, TellsBeforehandAndRunsLater) {
    PreparedProgram shell({"sh", "-c", "exit 4"}, "/bin");
    EXPECT_TRUE(shell.ready());
    EXPECT_EQ(shell.path(), "/bin/sh");
    int startedCalls = 0;
    ProgramOptions options;
    options.onStarted = [&] { ++startedCalls; };
    EXPECT_EQ(shell.run(options), 4);
    EXPECT_EQ(startedCalls, 1);
    PreparedProgram absent({"qx-no-such-program-here"}, "/bin");
    EXPECT_FALSE(absent.ready());
    EXPECT_EQ(absent.problem(), "qx-no-such-program-here: not found in /bin");
    std::string problem;
    options.problem = &problem;
    EXPECT_EQ(absent.run(options), kProgramNotStarted);
    EXPECT_EQ(problem, absent.problem());
    EXPECT_EQ(startedCalls, 1);
}

// A program's standard streams go to the null device as it was when the program was made
// ready: a regular file put at /dev/null afterwards (a bind mount, in a namespace of the test's
// own) gets nothing, and a program made ready then is refused beforehand; so is one made ready
// while another character device stands there.
TEST(PreparedProgram, StreamsGoToTheNullDeviceWhateverStandsAtItsNameLater) {
    ASSERT_EQ(::geteuid(), 0u) << "a mount needs root";
    test::TempDir dir;
    const std::string file = dir.write("null", "");
    for (const std::string& standIn : {file, std::string("/dev/zero")}) {
        SCOPED_TRACE(standIn);
        EXPECT_EXIT(
            {
                PreparedProgram early({"sh", "-c", "echo out; echo err >&2"}, "/usr/bin:/bin");
                if (::unshare(CLONE_NEWNS) != 0 ||
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(standIn.c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0) {
                    std::perror("bind");
                    std::_Exit(3);
                }
                const int status = early.run(ProgramOptions());
                const PreparedProgram late({"true"}, "/usr/bin:/bin");
                const std::string written = standIn == file ? test::readFile(file) : "";
                if (status != 0 || !written.empty() || late.ready() ||
                    late.problem() != "/dev/null: is not the null device") {
                    std::fprintf(stderr, "%d '%s' %d %s\n", status, written.c_str(), late.ready(),
                                 late.problem().c_str());
                    std::_Exit(1);
                }
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The first executable regular file of the name along the folders, as a shell finds it;
// else the first entry that cannot run, or the folders searched.
TEST(FindProgram, TakesTheFirstThatCanRun) {
    test::TempDir dir;
    for (const char* folder : {"a", "b", "c", "d"}) {
        fs::create_directory(dir.file(folder));
    }
    const auto program = [&](const std::string& relative, fs::perms mode) {
        dir.write(relative, "#!/bin/sh\n");
        fs::permissions(dir.file(relative), mode);
    };
    program("a/plain", fs::perms::owner_read | fs::perms::owner_write);
    program("b/plain", fs::perms::owner_all);
    program("c/plain", fs::perms::owner_all);
    program("b/only", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(dir.file("a/folder"));
    program("b/folder", fs::perms::owner_all);
    program("a/unrunnable", fs::perms::owner_read);
    fs::create_directory(dir.file("b/unrunnable"));
    fs::create_symlink(dir.file("a/loop"), dir.file("a/loop"));
    const std::string a = dir.file("a");
    const std::string b = dir.file("b");
    const std::string c = dir.file("c");
    const std::string d = dir.file("d");
    // A search-path entry that is a file, not a folder: nothing is in it.
    const std::string file = dir.write("file", "");
    struct Case {
        std::string name;
        std::string searchPath;
        std::string found;    // empty: none
        std::string problem;  // when none is found
    };
    const Case cases[] = {
        {"plain", a + ":" + b + ":" + c, b + "/plain", ""},
        {"plain", c + ":" + b, c + "/plain", ""},
        {"only", "::" + a + "::" + b + ":", b + "/only", ""},
        {"folder", a + ":" + b, b + "/folder", ""},
        {"unrunnable", a + ":" + b + ":" + d, "", a + "/unrunnable: not executable"},
        {"unrunnable", d + ":" + b, "", b + "/unrunnable: not a regular file"},
        {"loop", d + ":" + a, "", a + "/loop: " + std::strerror(ELOOP)},
        {"absent", a + ":" + d, "", "absent: not found in " + a + ":" + d},
        {"plain", file + ":" + d, "", "plain: not found in " + file + ":" + d},
        {"plain", file + ":" + b, b + "/plain", ""},
        // An empty entry is not the working folder.
        {"plain", ":", "", "plain: not found in :"},
    };
    // Where an empty entry would find b/plain.
    const test::WorkingFolder here(b);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " in " + c.searchPath);
        std::string problem;
        const std::optional<std::string> found = findProgram(c.name, c.searchPath, &problem);
        EXPECT_EQ(found.value_or(""), c.found);
        if (!found) {
            EXPECT_EQ(problem, c.problem);
        }
    }
}

// With a search path the program is taken from those folders only, whatever the caller's
// PATH, and runs with it as its own PATH; the caller's other variables go with it. A program
// that cannot start is said with its reason and never reported as started.
TEST(RunProgram, SearchPathReplacesTheCallersPath) {
    test::TempDir dir;
    fs::create_directory(dir.file("system"));
    fs::create_directory(dir.file("caller"));
    const std::string record = dir.file("record");
    for (const char* folder : {"system", "caller"}) {
        const std::string script = dir.write(std::string(folder) + "/manager",
                                             std::string("#!/bin/sh\necho \"") + folder +
                                                 " $0 $PATH $QX_KEPT\" > '" + record + "'\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    const std::string broken = dir.write("system/broken", "#!/qx/no/such/interpreter\n");
    fs::permissions(broken, fs::perms::owner_all);
    const std::string systemPath = dir.file("system");
    const char* callerPath = std::getenv("PATH");
    const std::string savedPath = callerPath != nullptr ? callerPath : "/usr/bin:/bin";
    ASSERT_EQ(::setenv("PATH", (dir.file("caller") + ":" + savedPath).c_str(), 1), 0);
    ASSERT_EQ(::setenv("QX_KEPT", "kept", 1), 0);
    struct Case {
        std::string program;
        int result;
        std::string recorded;  // empty: nothing ran
        std::string problem;
    };
    const Case cases[] = {
        // A script's $0 is the path it was run from.
        {"manager", 0, "system " + systemPath + "/manager " + systemPath + " kept\n", ""},
        {systemPath + "/manager", 0, "system " + systemPath + "/manager " + systemPath + " kept\n",
         ""},
        {"absent", kProgramNotStarted, "", "absent: not found in " + systemPath},
        {"broken", kProgramNotStarted, "",
         broken + ": interpreter /qx/no/such/interpreter: " + std::strerror(ENOENT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ::unlink(record.c_str());
        std::string problem;
        int startedCalls = 0;
        ProgramOptions options;
        options.searchPath = systemPath.c_str();
        options.problem = &problem;
        options.onStarted = [&] { ++startedCalls; };
        EXPECT_EQ(runProgram({c.program}, options), c.result);
        EXPECT_EQ(test::readFile(record), c.recorded);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(startedCalls, c.result == kProgramNotStarted ? 0 : 1);
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("QX_KEPT");
}

// The "#!" lines of a program are followed before it is needed, and the verdict is the one its
// start gives: a program passed starts, and one refused gives the same reason when started.
// "i<n>" are interpreter scripts, "i5" naming "i4" and so on down to "i1", which names /bin/sh.
TEST(InterpretersCanRun, TellsBeforehandWhatTheStartWouldFind) {
    test::TempDir dir;
    const std::string record = dir.file("record");
    const std::string body = "echo ran > '" + record + "'\n";
    const auto executable = [&](const std::string& name, const std::string& content) {
        const std::string path = dir.write(name, content);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    };
    for (int level = 1; level <= 5; ++level) {
        const std::string named =
            level == 1 ? "/bin/sh" : dir.file("i" + std::to_string(level - 1));
        executable("i" + std::to_string(level), "#!" + named + "\nexec /bin/sh \"$@\"\n");
    }
    const std::string plain = dir.write("plain", "#!/bin/sh\n");
    fs::create_directory(dir.file("folder"));
    const std::string missing = dir.file("missing");
    // ELF programs whose loader is missing, or cannot load them.
    const auto elfNaming = [&](const std::string& loader) {
        test::ElfImage image;
        image.interpreter = loader + '\0';
        return test::elfImage(image);
    };
    const std::string missingLoader = "/qx/no/such/ld.so";
    const std::string withoutLoader = test::writeElfProgram(dir, "without-loader", missingLoader);
    test::ElfImage otherLoader;
    otherLoader.elfClass = ELFCLASS32;
    otherLoader.machine = test::ownMachine() == EM_AARCH64 ? EM_ARM : EM_386;
    executable("other-loader", test::elfImage(otherLoader));
    test::ElfImage otherMachine;
    otherMachine.machine = test::ownMachine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    // A "#!" name that the blank at the kernel's last byte ends.
    const std::string longMissing = missing + std::string(253 - missing.size(), 'm');
    struct Case {
        const char* what;
        std::string content;  // of the program, made executable
        std::string problem;  // after "<program>: "; empty: it can run
    };
    const Case cases[] = {
        {"shell script", "#!/bin/sh\n" + body, ""},
        {"with an argument", "#!/bin/sh -e\n" + body, ""},
        {"no #! line", body, ""},
        {"nothing named", "#!\n" + body, ""},
        {"interpreter missing", "#!" + missing + "\n" + body,
         "interpreter " + missing + ": " + std::strerror(ENOENT)},
        {"interpreter a folder", "#!" + dir.file("folder") + " -e\n" + body,
         "interpreter " + dir.file("folder") + ": not a regular file"},
        {"interpreter not executable", "#!" + plain + "\n" + body,
         "interpreter " + plain + ": not executable"},
        {"interpreter below a file", "#!" + plain + "/sh\n" + body,
         "interpreter " + plain + "/sh: " + std::strerror(ENOTDIR)},
        // Resolved from the working folder, where "i1" stands.
        {"relative interpreter", "#!i1\n" + body, "interpreter i1: not an absolute path"},
        {"Windows line end", "#!/bin/sh\r\n" + body,
         "interpreter /bin/sh\r: " + std::string(std::strerror(ENOENT))},
        {"#! alone", "#!", "its #! line names no interpreter"},
        // Refused by the kernel, so run by the shell, as without a line.
        {"line longer than the kernel reads", "#!/" + std::string(300, 'x') + "\n" + body, ""},
        {"five scripts in a row", "#!" + dir.file("i4") + "\n" + body, ""},
        {"six scripts in a row", "#!" + dir.file("i5") + "\n" + body,
         "interpreter " + dir.file("i5") + ": interpreter " + dir.file("i4") + ": interpreter " +
             dir.file("i3") + ": interpreter " + dir.file("i2") + ": interpreter " +
             dir.file("i1") + ": more than 5 #! scripts in a row"},
        {"an interpreter's interpreter missing", "#!" + dir.file("broken") + "\n" + body,
         "interpreter " + dir.file("broken") + ": interpreter " + missing + ": " +
             std::strerror(ENOENT)},
        {"name ending at the kernel's last byte", "#!" + longMissing + " -x\n" + body,
         "interpreter " + longMissing + ": " + std::strerror(ENOENT)},
        // ELF programs: the kernel opens the loader PT_INTERP names, and a missing one gives
        // ENOENT as a missing interpreter does.
        {"ELF loader missing", elfNaming(missingLoader),
         "loader " + missingLoader + ": " + std::strerror(ENOENT)},
        {"ELF loader a folder", elfNaming(dir.file("folder")),
         "loader " + dir.file("folder") + ": not a regular file"},
        {"ELF loader not executable", elfNaming(plain), "loader " + plain + ": not executable"},
        {"ELF loader relative", elfNaming("i1"), "loader i1: not an absolute path"},
        {"ELF loader a script", elfNaming(dir.file("i1")),
         "loader " + dir.file("i1") + ": not an ELF file"},
        {"ELF loader of another machine", elfNaming(dir.file("other-loader")),
         "loader " + dir.file("other-loader") + ": ELF file for another machine"},
        // Never handed to the shell, which would run a binary as a script.
        {"ELF file of another machine", test::elfImage(otherMachine),
         "ELF file for another machine"},
        {"script run by an ELF file whose loader is missing", "#!" + withoutLoader + "\n" + body,
         "interpreter " + withoutLoader + ": loader " + missingLoader + ": " +
             std::strerror(ENOENT)},
    };
    executable("broken", "#!" + missing + "\n");
    const test::WorkingFolder here(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = executable("program", c.content);
        const std::string expected = c.problem.empty() ? "" : program + ": " + c.problem;
        std::string problem;
        EXPECT_EQ(interpretersCanRun(program, &problem), c.problem.empty());
        EXPECT_EQ(problem, expected);
        ::unlink(record.c_str());
        std::string startProblem;
        ProgramOptions options;
        options.searchPath = "/usr/bin:/bin";
        options.problem = &startProblem;
        // The relative row's kernel would run i1 from the working folder: the start is not
        // asked there.
        if (c.content.rfind("#!i1", 0) == 0) {
            continue;
        }
        const int status = runProgram({program}, options);
        if (c.problem.empty()) {
            EXPECT_EQ(status, 0) << startProblem;
            EXPECT_EQ(test::readFile(record), "ran\n");
        } else {
            EXPECT_EQ(status, kProgramNotStarted);
            EXPECT_EQ(startProblem, expected);
        }
    }
}

// Standard input on a file while it lives, put back after: a program that finds /dev/null there
// got it from the code under test, not from the test's runner (CTest gives /dev/null).
class StandardInputOnAFile {
  public:
    explicit StandardInputOnAFile(const std::string& path)
        : m_saved(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)) {
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(file, 0) << path;
        EXPECT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
        ::close(file);
    }
    ~StandardInputOnAFile() {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDIN_FILENO);
            ::close(m_saved);
        } else {
            ::close(STDIN_FILENO);  // as it was: closed
        }
    }
    StandardInputOnAFile(const StandardInputOnAFile&) = delete;
    StandardInputOnAFile& operator=(const StandardInputOnAFile&) = delete;

  private:
    int m_saved;
};

// Shell lines that exit with `status` unless the shell blocks no signal. Read by the shell
// itself: a child's look (grep) would find the shell blocking signals around its wait for
// that child.
std::string exitUnlessNothingBlocked(int status) {
    return "while read -r key value; do\n"
           "    [ \"$key\" != SigBlk: ] || [ \"$value\" = 0000000000000000 ] || exit " +
           std::to_string(status) + "\ndone < /proc/$$/status\n";
}

// A file the kernel will not run (no "#!" line) runs as a shell script, as system() and execvp
// run it, and starts as a "#!" script would: the same arguments, never parsed; its path as $0;
// the given PATH; no descriptor above 2 (one is left open without close-on-exec here); a
// process group of its own; input from /dev/null; nothing blocked. The script records what it
// got, then exits with the number of the check that failed.
TEST(RunProgram, FileWithoutInterpreterLineRunsAsAShellScript) {
    test::TempDir dir;
    const std::string record = dir.file("record");
    const std::string checks =
        "printf '%s|' \"$0\" \"$@\" \"$PATH\" > '" + record +
        "'\n"
        "[ \"$(ls /proc/self/fd | tr '\\n' ' ')\" = '0 1 2 3 ' ] || exit 11\n"
        "set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] || exit 12\n"
        "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 13\n" +
        exitUnlessNothingBlocked(14);
    const std::string leaked = dir.write("leaked", "");
    const int leakedFd = ::open(leaked.c_str(), O_RDONLY);
    ASSERT_GT(leakedFd, 2);
    sigset_t held;
    sigset_t previousMask;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &held, &previousMask), 0);
    const StandardInputOnAFile input(leaked);
    for (const char* firstLine : {"#!/bin/sh\n", ""}) {
        SCOPED_TRACE(*firstLine != '\0' ? "with #!" : "without #!");
        fs::create_directory(dir.file("system"));
        const std::string program = dir.write("system/manager", firstLine + checks);
        fs::permissions(program, fs::perms::owner_all);
        ::unlink(record.c_str());
        std::string problem;
        ProgramOptions options;
        const std::string searchPath = dir.file("system") + ":/usr/bin:/bin";
        options.searchPath = searchPath.c_str();
        options.problem = &problem;
        EXPECT_EQ(runProgram({"manager", "a; touch pwned", "$(touch pwned)", "*"}, options), 0)
            << problem;
        EXPECT_EQ(test::readFile(record),
                  program + "|a; touch pwned|$(touch pwned)|*|" + searchPath + "|");
        EXPECT_FALSE(test::fileExists(dir.file("pwned")));
        EXPECT_FALSE(test::fileExists(dir.file("system/pwned")));
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(leakedFd);
}

// The shell that runs a file without a "#!" line is an ELF program with a loader too: one
// whose loader is missing is said before the start, as the start says it, and neither a file
// without a "#!" line nor a "#!/bin/sh" script is reported as started. /bin/sh is replaced in a
// child with a mount namespace of its own.
TEST(RunProgram, ShellThatCannotStartIsSaidBeforehand) {
    ASSERT_EQ(::geteuid(), 0u) << "a mount needs root";
    test::TempDir dir;
    const std::string loader = "/qx/no/such/ld.so";
    const std::string shell = test::writeElfProgram(dir, "sh", loader);
    const std::string withoutLine = dir.write("without-line", "exit 0\n");
    const std::string withLine = dir.write("with-line", "#!/bin/sh\nexit 0\n");
    fs::permissions(withoutLine, fs::perms::owner_all);
    fs::permissions(withLine, fs::perms::owner_all);
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(shell.c_str(), "/bin/sh", nullptr, MS_BIND, nullptr) != 0) {
                std::perror("bind");
                std::_Exit(3);
            }
            const std::string missing = "loader " + loader + ": " + std::strerror(ENOENT);
            int failed = 0;
            for (const auto& [program, expected] :
                 {std::pair{withoutLine, withoutLine + ": shell /bin/sh: " + missing},
                  std::pair{withLine, withLine + ": interpreter /bin/sh: " + missing}}) {
                std::string checked;
                std::string started;
                ProgramOptions options;
                options.searchPath = "/usr/bin:/bin";
                options.problem = &started;
                const bool canRun = interpretersCanRun(program, &checked);
                const int status = runProgram({program}, options);
                if (canRun || checked != expected || status != kProgramNotStarted ||
                    started != expected) {
                    std::fprintf(stderr, "%s: %d %s / %d %s\n", program.c_str(), canRun,
                                 checked.c_str(), status, started.c_str());
                    failed = 1;
                }
            }
            std::_Exit(failed);
        },
        ::testing::ExitedWithCode(0), "");
}

// A bare name found on the caller's PATH whose file the kernel will not run is not handed to
// the shell, which would take the name from the working folder first: it is not started.
TEST(RunProgram, BareNameIsNeverHandedToTheShell) {
    test::TempDir dir;
    fs::create_directory(dir.file("path"));
    const std::string record = dir.file("record");
    for (const char* where : {"path/qx-without-line", "qx-without-line"}) {
        const std::string script =
            dir.write(where, std::string("echo ") + where + " > '" + record + "'\n");
        fs::permissions(script, fs::perms::owner_all);
    }
    const char* callerPath = std::getenv("PATH");
    const std::string savedPath = callerPath != nullptr ? callerPath : "/usr/bin:/bin";
    ASSERT_EQ(::setenv("PATH", (dir.file("path") + ":" + savedPath).c_str(), 1), 0);
    const test::WorkingFolder here(dir.path());
    std::string problem;
    ProgramOptions options;
    options.problem = &problem;
    EXPECT_EQ(runProgram({"qx-without-line"}, options), kProgramNotStarted);
    EXPECT_EQ(problem, std::string("qx-without-line: ") + std::strerror(ENOEXEC));
    EXPECT_EQ(test::readFile(record), "");
    ::setenv("PATH", savedPath.c_str(), 1);
}

// The signals as the tool may hold them while it starts a program, put back when it goes:
// blocked around a restart and for writes (SIGPIPE, SIGXFSZ), ignored as by nohup, by a
// caller that ignores its children, around a restart, and for the tool's whole run (SIGPIPE,
// SIGXFSZ, whose ignored action would survive exec).
class ToolsSignals {
  public:
    ToolsSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signalNumber : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) {
            sigaddset(&held, signalNumber);
        }
        EXPECT_EQ(::pthread_sigmask(SIG_BLOCK, &held, &m_previousMask), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t at = 0; at < std::size(kIgnored); ++at) {
            EXPECT_EQ(::sigaction(kIgnored[at], &ignore, &m_previous[at]), 0);
        }
    }
    ~ToolsSignals() {
        for (std::size_t at = 0; at < std::size(kIgnored); ++at) {
            ::sigaction(kIgnored[at], &m_previous[at], nullptr);
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
    ToolsSignals(const ToolsSignals&) = delete;
    ToolsSignals& operator=(const ToolsSignals&) = delete;

  private:
    static constexpr int kIgnored[] = {SIGHUP, SIGCHLD, SIGTSTP, SIGTTOU, SIGPIPE, SIGXFSZ};
    sigset_t m_previousMask;
    struct sigaction m_previous[std::size(kIgnored)];
};

// Shell lines that exit with `status` unless the shell ignores no signal (1 to 31: the C
// library's posix_spawn leaves its own internal signals 32 and 33 ignored).
std::string exitUnlessNothingIgnored(int status) {
    return "grep -q '^SigIgn:[[:space:]]*[0-9a-f]*[08]0000000$' /proc/$$/status || exit " +
           std::to_string(status) + "\n";
}

// A service manager starts as if from a fresh shell, whatever the tool holds back: a process
// group of its own (so the terminal's keys and a signal to the tool's group miss it), input
// from /dev/null, nothing blocked, nothing ignored. The exit status names the check failed.
TEST(RunProgram, StartsApartFromTheToolsSignals) {
    test::TempDir dir;
    int status = -1;
    {
        const StandardInputOnAFile input(dir.write("input", ""));
        const ToolsSignals held;
        status = runProgram({"sh", "-c",
                             "set -- $(cat /proc/$$/stat); [ \"$5\" = \"$$\" ] || exit 11\n"
                             "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 12\n" +
                                 exitUnlessNothingBlocked(13) + exitUnlessNothingIgnored(14)});
    }
    EXPECT_EQ(status, 0);
}

// So does the shell of a command whose output the tool reads, which also gets no descriptor of
// the tool's above 2 (one is left open without close-on-exec here). It prints the number of
// the check that failed, 0 when none did.
TEST(ExecuteCommand, StartsApartFromTheToolsSignalsAndDescriptors) {
    test::TempDir dir;
    const std::string leaked = dir.write("leaked", "");
    const int leakedFd = ::open(leaked.c_str(), O_RDONLY);
    ASSERT_GT(leakedFd, 2);
    std::string output;
    {
        const ToolsSignals held;
        output = executeCommand("trap 'echo $?' EXIT\n" + exitUnlessNothingBlocked(13) +
                                exitUnlessNothingIgnored(14) +
                                "[ \"$(ls /proc/self/fd | tr '\\n' ' ')\" = '0 1 2 3 ' ] || "
                                "exit 15\n");
    }
    ::close(leakedFd);
    EXPECT_EQ(output, "0\n");
}

void noteSignal(int) {}

// With SIGCHLD ignored or SA_NOCLDWAIT, the kernel would reap the program itself and leave
// nothing to wait for: whatever the caller did, the exit status is read, with and without a
// limit, and the caller's action is back afterwards.
TEST(RunProgram, ReadsTheExitStatusWhateverTheCallerDidWithChildSignals) {
    struct Case {
        const char* what;
        void (*handler)(int);
        int flags;
    };
    const Case cases[] = {
        {"ignored", SIG_IGN, 0},
        {"no zombies asked", SIG_DFL, SA_NOCLDWAIT},
        {"a handler, no zombies asked", &noteSignal, SA_NOCLDWAIT | SA_RESTART},
        {"a handler", &noteSignal, SA_RESTART},
        {"default", SIG_DFL, 0},
    };
    for (const Case& c : cases) {
        for (const auto limit :
             {std::optional<std::chrono::milliseconds>(),
              std::optional<std::chrono::milliseconds>(std::chrono::minutes(1))}) {
            SCOPED_TRACE(std::string(c.what) + (limit ? ", with a limit" : ""));
            struct sigaction action {};
            struct sigaction previous {};
            action.sa_handler = c.handler;
            action.sa_flags = c.flags;
            sigemptyset(&action.sa_mask);
            ASSERT_EQ(::sigaction(SIGCHLD, &action, &previous), 0);
            const int status = runProgram({"sh", "-c", "exit 7"}, limit);
            struct sigaction after {};
            ::sigaction(SIGCHLD, &previous, &after);
            EXPECT_EQ(status, 7);
            EXPECT_EQ(after.sa_handler, c.handler);
            EXPECT_EQ(after.sa_flags & (SA_NOCLDWAIT | SA_RESTART), c.flags);
        }
    }
}

// A program still running at its limit is ended with everything it started in its process
// group (a hung script and its sleep); one that ends in time keeps its status and leaves what
// it started running (a service manager's daemon). The sleep's id is in the file "sleeper".
TEST(RunProgram, LimitEndsTheProgramsWholeGroup) {
    struct Case {
        const char* what;
        const char* script;
        std::chrono::milliseconds limit;
        int result;
        bool sleeperLeft;
    };
    const Case cases[] = {
        {"hangs", "sleep 300 & echo $! > \"$0\"; wait", std::chrono::milliseconds(1500),
         kProgramTimedOut, false},
        {"leaves a daemon and ends", "sleep 300 & echo $! > \"$0\"", std::chrono::minutes(1), 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string sleeperFile = dir.file("sleeper");
        EXPECT_EQ(runProgram({"sh", "-c", c.script, sleeperFile}, c.limit), c.result);
        const std::string sleeper = test::readFile(sleeperFile);
        ASSERT_FALSE(sleeper.empty()) << "the script did not start its sleep in time";
        const pid_t pid = static_cast<pid_t>(std::stol(sleeper));
        if (c.sleeperLeft) {
            const std::optional<ProcStat> stat = readProcStat(std::to_string(pid));
            EXPECT_TRUE(stat.has_value() && stat->state != 'Z');
            ::kill(pid, SIGKILL);
            continue;
        }
        // Orphaned, it is reaped by whoever adopted it, or left a zombie by an init that
        // does not reap (a test runner as pid 1). The bound only turns a sleep that was not
        // ended into a failure rather than a wait of 300 s.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const std::optional<ProcStat> stat = readProcStat(std::to_string(pid));
            if (!stat.has_value() || stat->state == 'Z') {
                break;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                ::kill(pid, SIGKILL);
                FAIL() << "the sleep outlived its program's limit";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

// A fake "service" command first on PATH. It logs its arguments one per line and runs
// `action` (shell text of the test's own making).
class RestartServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_name = "qxservice" + std::to_string(::getpid());
        m_log = m_dir.file("service.log");
        installFakeService("");
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (m_dir.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(),
                 1);
    }

    void TearDown() override {
        // The daemon the fake service started (its parent, the script, is gone).
        const std::string started = test::readFile(m_dir.file("new.pid"));
        if (!started.empty()) {
            ::kill(static_cast<pid_t>(std::stol(started)), SIGKILL);
        }
    }

    void installFakeService(const std::string& action) {
        const std::string script = m_dir.write(
            "service", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_log + "'\n" + action + "\n");
        ::chmod(script.c_str(), 0755);
    }

    // Shell text that kills `pid` and waits until it is no longer a live process.
    static std::string stopText(pid_t pid) {
        const std::string id = std::to_string(pid);
        return "kill -9 " + id + "\nwhile grep -qv ') Z ' /proc/" + id +
               "/stat 2>/dev/null; do sleep 0.01; done";
    }

    // Starts the new daemon and returns only once it runs the program (the fork alone
    // still carries the script's name), as a real service manager does.
    std::string startText() const {
        const std::string program = m_dir.file(m_name);
        return "'" + program + "' 300 &\nnew=$!\necho $new > '" + m_dir.file("new.pid") +
               "'\nwhile [ \"$(readlink /proc/$new/exe)\" != '" + program +
               "' ]; do sleep 0.01; done";
    }

    test::TempDir m_dir;
    std::string m_name;
    std::string m_log;
};

TEST_F(RestartServiceTest, EmptyServiceRunsNothing) {
    EXPECT_FALSE(restartService("", "kvelhostd", 5));
    EXPECT_FALSE(test::fileExists(m_log));
}

TEST_F(RestartServiceTest, ServiceNameIsOneArgument) {
    const std::string service = "endpoint-protection; touch '" + m_dir.file("pwned") + "' #";
    EXPECT_FALSE(restartService(service, "", 0));
    EXPECT_EQ(test::readFile(m_log), service + "\nrestart\n");
    EXPECT_FALSE(test::fileExists(m_dir.file("pwned")));
}

TEST_F(RestartServiceTest, NewProcessIdCountsAsRestarted) {
    const ChildProcess old = ChildProcess::startCopy(m_dir, m_name);
    installFakeService(stopText(old.pid()) + "\n" + startText());
    // The started daemon keeps the fake's output open: the restart must not wait for it.
    EXPECT_TRUE(restartService("endpoint-protection", m_name, 0));
    EXPECT_EQ(test::readFile(m_log), "endpoint-protection\nrestart\n");
    EXPECT_EQ(getProcessPid(m_name, false), std::stol(test::readFile(m_dir.file("new.pid"))));
}

TEST_F(RestartServiceTest, UnchangedProcessIdIsNotARestart) {
    const ChildProcess old = ChildProcess::startCopy(m_dir, m_name);
    EXPECT_FALSE(restartService("endpoint-protection", m_name, 0));
    EXPECT_EQ(test::readFile(m_log), "endpoint-protection\nrestart\n");
}

TEST_F(RestartServiceTest, ProcessGoneAfterTheWaitCountsAsChanged) {
    const ChildProcess old = ChildProcess::startCopy(m_dir, m_name);
    installFakeService(stopText(old.pid()));
    EXPECT_TRUE(restartService("endpoint-protection", m_name, 1));
}

TEST_F(RestartServiceTest, ProcessStartedWhereNoneRanCountsAsChanged) {
    fs::copy_file("/bin/sleep", m_dir.file(m_name));
    fs::permissions(m_dir.file(m_name), fs::perms::owner_all);
    installFakeService(startText());
    EXPECT_TRUE(restartService("endpoint-protection", m_name, 3));
    EXPECT_EQ(getProcessPid(m_name, false), std::stol(test::readFile(m_dir.file("new.pid"))));
}

TEST_F(RestartServiceTest, RefusedForAUserOtherThanRoot) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    EXPECT_EXIT(
        {
            if (::setuid(65534) != 0) {
                std::_Exit(2);
            }
            try {
                restartService("endpoint-protection", "", 0);
            } catch (const std::string& refusal) {
                std::_Exit(
                    refusal == colorizeBold(colorizeRed("This command must run as root")) ? 0 : 3);
            }
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(test::fileExists(m_log));
}

TEST(DumpMemoryMapping, WritesOwnMapsToPrefixTagAndPid) {
    test::TempDir dir;
    ASSERT_TRUE(dumpMemoryMapping(dir.path() + "/", "qx-tool-support"));
    const std::string dump =
        test::readFile(dir.file("qx-tool-support_" + std::to_string(::getpid())));
    EXPECT_NE(dump.find("[stack]"), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
}

TEST(DumpMemoryMapping, QuotesInTheValueNameAFileAndRunNothing) {
    test::TempDir dir;
    const test::WorkingFolder here(dir.path());
    const std::string prefix = "a'; touch pwned; echo \"b";
    dumpMemoryMapping(prefix, "qx-tool-support");

    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries,
              std::vector<std::string>{prefix + "qx-tool-support_" + std::to_string(::getpid())});
}

// A new dump is private to root.
TEST(DumpMemoryMapping, NewFileIsPrivate) {
    test::TempDir dir;
    ASSERT_TRUE(dumpMemoryMapping(dir.path() + "/", "qx-tool-support"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("qx-tool-support_" + std::to_string(::getpid())).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The name holds the process id, so the tool never finds a dump of its own there: whatever
// stands at the name, root's own file included, is neither followed nor written, and the
// refusal names the file.
TEST(DumpMemoryMapping, LeavesAnythingAtItsNameAlone) {
    ASSERT_EQ(::geteuid(), 0u) << "planting a file of another user needs root";
    struct Case {
        const char* what;
        void (*plant)(const std::string& name, const std::string& victim);
        bool readable = true;  // a FIFO is not: opening it would wait for a writer
    } const cases[] = {
        {"root's file",
         [](const std::string& name, const std::string&) {
             test::writeFile(name, "root's dump\n");
             ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
         }},
        {"symbolic link",
         [](const std::string& name, const std::string& victim) {
             ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
         }},
        {"dangling symbolic link",
         [](const std::string& name, const std::string& victim) {
             ASSERT_EQ(::symlink((victim + ".new").c_str(), name.c_str()), 0);
         }},
        {"hard link",
         [](const std::string& name, const std::string& victim) {
             ASSERT_EQ(::link(victim.c_str(), name.c_str()), 0);
         }},
        {"file of another user",
         [](const std::string& name, const std::string&) {
             test::writeFile(name, "theirs\n");
             ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
         }},
        {"FIFO",
         [](const std::string& name, const std::string&) {
             ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string victim = dir.write("victim", "root's file\n");
        const std::string name = dir.file("qx-tool-support_" + std::to_string(::getpid()));
        c.plant(name, victim);
        const std::string before = c.readable ? test::readFile(name) : "";
        std::string error;
        EXPECT_FALSE(dumpMemoryMapping(dir.path() + "/", "qx-tool-support", &error));
        EXPECT_EQ(test::readFile(victim), "root's file\n");
        EXPECT_FALSE(test::fileExists(victim + ".new"));
        if (c.readable) {
            EXPECT_EQ(test::readFile(name), before);
        }
        EXPECT_EQ(error, name + " already exists");
    }
}

TEST(DumpMemoryMapping, UnwritablePlaceIsIgnored) {
    test::TempDir dir;
    dumpMemoryMapping(dir.file("missing/"), "qx-tool-support");
    EXPECT_FALSE(test::fileExists(dir.file("missing")));
}

}  // namespace
}  // namespace qx
