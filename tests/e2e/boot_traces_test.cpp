// End-to-end cases of --setbootlogs: the tool switches TORVO_TRACING_ENABLED in the host
// daemon's launch environment (data/watchdog/cfgFile.cfg) and, with --restart, stops and
// starts the agent's service around the change. It runs in a PID namespace of its own beside a
// fake kvelwatchdog; fake systemctl, service, stop and start in the system's sbin folder record
// their calls, make the watchdog end (at once, late or never) and keep a copy of the
// configuration as it stood when the watchdog ended and when the service was started, which
// shows the order stop, wait, write, start. The unit files that pick the service manager sit in
// folders of the tree bound at their fixed paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"
#include "e2e/watchdog_file.h"
#include "support/system/elf_images.h"
#include "testsupport/sanitizers.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;
using test::ElfImage;
using test::elfImage;

const std::string kBootFixture = R"({
  "ProtectionSettings": {
    "WatchdogService": {
      "Services": [
        {"Path": "/opt/ep/bin/ZolvexDaemon", "Enviroment": {"LD_LIBRARY_PATH": "/opt/ep/lib"}},
        {"Path": "/opt/ep/bin/kvelhostd", "Enviroment": {"TORVO_TRACING_ENABLED": "FALSE", "LANG": "C"}},
        {"Path": "/opt/ep/bin/kvelhostd-helper", "Enviroment": {"TORVO_TRACING_ENABLED": "FALSE"}}
      ],
      "DebugTraces": true
    }
  }
}
)";

// The fixture with the host daemon's variable (the second service) set to value.
std::string withHostTracing(const std::string& value) {
    std::string text = kBootFixture;
    const std::string from = "\"TORVO_TRACING_ENABLED\": \"FALSE\", \"LANG\"";
    text.replace(text.find(from), from.size(),
                 "\"TORVO_TRACING_ENABLED\": \"" + value + "\", \"LANG\"");
    return text;
}

json hostTracing(const std::string& fixture, const std::string& value) {
    json document = json::parse(fixture);
    document["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"]
            ["TORVO_TRACING_ENABLED"] = value;
    return document;
}

const std::string kErrorEnabling =
    errorObjectText(16, "InCompletedOperation", "Error enabling boot traces");
const std::string kErrorDisabling =
    errorObjectText(16, "InCompletedOperation", "Error disabling boot traces");

// The unit files, in the tool's probing order.
struct UnitFile {
    const char* folder;  // in the tree
    const char* target;  // where the tool looks
    const char* name;
};
const UnitFile kUpstart = {"units/init", "/etc/init", "endpoint-protection.conf"};
const UnitFile kLibSystemd = {"units/lib-systemd", "/lib/systemd/system",
                              "endpoint-protection.service"};
const UnitFile kEtcSystemd = {"units/etc-systemd", "/etc/systemd/system",
                              "endpoint-protection.service"};
const UnitFile kSysV = {"units/init.d", "/etc/init.d", "endpoint-protection"};

// How the fake watchdog goes when the service is stopped. kOtherUsers: no watchdog of root's,
// only a process of another user's under its name, which the stop leaves running.
enum class Watchdog { kNone, kEndsAtOnce, kEndsLate, kKeepsRunning, kOtherUsers };

const char* exitMode(Watchdog watchdog) {
    switch (watchdog) {
        case Watchdog::kEndsAtOnce:
            return "now";
        case Watchdog::kEndsLate:
            return "late";
        default:
            return "never";
    }
}

// One script under the four names. It finds the watchdog in its own PID namespace and ends it
// by its id.
std::string managerScript(const ProductTree& tree) {
    const std::string root = tree.root();
    const std::string config = tree.dataDir() + "/" + kConfigRelative;
    return "#!/bin/sh\n"
           "calls='" +
           root +
           "/calls.txt'\n"
           // The tool: the programs' parent, or that one's parent where the programs run under
           // the tool's restart guard (a fork of the tool's, under its name).
           "tool=$PPID\n"
           "parent=$(sed -n 's/^PPid:[[:space:]]*//p' \"/proc/$PPID/status\")\n"
           "case \"$(cat \"/proc/$parent/comm\" 2>/dev/null)\" in qx-tools*) tool=$parent ;; esac\n"
           "echo \"$(basename \"$0\") $*\" >> \"$calls\"\n"
           // Where it was taken from, and the PATH it got.
           "echo \"$0 $PATH\" >> '" +
           root +
           "/programs.txt'\n"
           // The descriptors the program was given (ls's own listing of the folder aside).
           "ls -l /proc/self/fd/ >> '" +
           root +
           "/descriptors.txt'\n"
           "case \"$(basename \"$0\") $*\" in\n"
           "*stop*)\n"
           // A test's own shell text; $tool leads its own process group (runInSandbox).
           "    [ -f '" +
           root + "/stop-action' ] && . '" + root +
           "/stop-action'\n"
           // A change to the configuration while the service is stopped.
           "    [ -f '" +
           root + "/edit-while-stopped' ] && sed -i 's/\"LANG\": \"C\"/\"LANG\": \"D\"/' '" +
           config +
           "'\n"
           "    pid=\n"
           "    for entry in /proc/[0-9]*; do\n"
           "        [ \"$(cat \"$entry/comm\" 2>/dev/null)\" = kvelwatchdog ] && "
           "pid=${entry#/proc/}\n"
           "    done\n"
           "    [ -n \"$pid\" ] || exit 0\n"
           "    case \"$(cat '" +
           root +
           "/exit-mode')\" in\n"
           // A watchdog an earlier stop ended (of another restart, in the same namespace) may
           // still be listed, a zombie, and be gone by the kill: no failure of this stop.
           "    now) kill \"$pid\" 2>/dev/null || true ;;\n"
           "    late) (sleep 2; cp '" +
           config + "' '" + root +
           "/at-exit.cfg';\n"
           "          echo 'watchdog ends' >> \"$calls\"; kill \"$pid\") & ;;\n"
           "    esac ;;\n"
           "*start*) cp '" +
           config + "' '" + root +
           "/at-start.cfg'\n"
           "    [ -f '" +
           root + "/start-action' ] && . '" + root +
           "/start-action'\n"
           "    exit 0 ;;\n"
           "esac\n";
}

// The fakes are shown at /usr/sbin, where the tool takes its programs from whatever the
// caller's PATH; also at /sbin, which is a folder of its own where /usr is not merged. A
// system's own manager of the same name is thus hidden.
void installManagers(ProductTree& tree, const std::vector<UnitFile>& present, Watchdog watchdog) {
    for (const UnitFile* unit : {&kUpstart, &kLibSystemd, &kEtcSystemd, &kSysV}) {
        tree.write(std::string(unit->folder) + "/.keep", "");
        tree.bindDirectory(unit->folder, unit->target);
    }
    for (const UnitFile& unit : present) {
        tree.write(std::string(unit.folder) + "/" + unit.name, "");
    }
    for (const char* name : {"systemctl", "service", "stop", "start"}) {
        const std::string path = tree.write(std::string("bin/") + name, managerScript(tree));
        ::chmod(path.c_str(), 0755);
    }
    tree.bindDirectory("bin", "/usr/sbin");
    tree.bindDirectory("bin", "/sbin");
    tree.write("exit-mode", exitMode(watchdog));
}

// The tool (`tool`, the shipped one by default) runs in a session of its own, so that a fake
// manager can signal its whole group and no test's. `launcher` words come before the tool's
// path (backgroundJobShell, ignoring). The run returns once every program the tool started has
// ended, also after the tool itself was ended during a start.
RunResult runInSandbox(const ProductTree& tree, const std::vector<std::string>& args,
                       Watchdog watchdog, const std::vector<std::string>& launcher = {},
                       const std::string& tool = toolPath()) {
    std::vector<std::string> sandbox = {tree.root() + "/procs", "--wait-all"};
    if (watchdog == Watchdog::kOtherUsers) {
        sandbox.insert(sandbox.end(), {"--user-daemon", "kvelwatchdog"});
    } else if (watchdog != Watchdog::kNone) {
        sandbox.insert(sandbox.end(), {"--daemon", "kvelwatchdog"});
    }
    sandbox.insert(sandbox.end(), {"--", "/usr/bin/setsid"});
    sandbox.insert(sandbox.end(), launcher.begin(), launcher.end());
    sandbox.push_back(tree.programToRun(tool));
    sandbox.insert(sandbox.end(), args.begin(), args.end());
    return tree.run(QX_E2E_PROC_SANDBOX, sandbox);
}

// A kit with a thread of its own that keeps the signal mask it was started with, as real kits
// keep one for their connection to the agent: a signal sent to the tool may reach that thread
// rather than the one that holds it back.
const json kKitWithAThread = {{"initialize", {{"startThread", true}}}};

// A shell that execs the tool with the signal (as kill -s names it) ignored, as nohup does.
std::vector<std::string> ignoring(const std::string& signal) {
    return {"/bin/bash", "-c", "trap '' " + signal + "; exec \"$@\"", "bash"};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Gives the fake manager at `path` (in the tree) another first line in place of its "#!/bin/sh";
// an empty one drops it.
void replaceFirstLine(const std::string& path, const std::string& line) {
    std::string text = readFile(path);
    text.replace(0, text.find('\n') + 1, line.empty() ? "" : line + "\n");
    writeFile(path, text);
}

// A copy at `path` of a program linked to a loader no system has
// (tests/e2e/missing_loader_program.c), executable as the build made it.
void placeMissingLoaderProgram(const std::string& path) {
    std::filesystem::copy_file(QX_E2E_MISSING_LOADER_PROGRAM, path,
                               std::filesystem::copy_options::overwrite_existing);
}

// The lines of descriptors.txt (the fakes' listings of their descriptors) that show a
// descriptor above 2 other than ls's own look at the folder it lists.
std::vector<std::string> inheritedDescriptors(const ProductTree& tree) {
    std::vector<std::string> inherited;
    for (const std::string& line : lines(readFile(tree.root() + "/descriptors.txt"))) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) {
            continue;
        }
        const std::size_t space = line.rfind(' ', arrow - 1);
        const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
        if (fd > 2 && line.compare(arrow + 4, 6, "/proc/") != 0) {
            inherited.push_back(line);
        }
    }
    return inherited;
}

// Standard error from the tool's last line on ("qx-tools: ..."), or all of it where it said
// none.
std::string lastToolLine(const std::string& err) {
    const std::size_t at = err.rfind("qx-tools:");
    return at == std::string::npos ? err : err.substr(at);
}

struct BootCase {
    const char* name;
    std::vector<std::string> args;
    std::string fixture;  // empty: no configuration file
    std::vector<UnitFile> units;
    Watchdog watchdog;
    std::string expected;
    std::vector<std::string> calls;  // the fake managers' calls, in order
    json file;                       // the file afterwards; null: byte for byte unchanged
    // Standard error, "{}" standing for the configuration file's path; nullopt: not looked at.
    std::optional<std::string> err = std::nullopt;
    std::vector<std::string> launcher = {};  // words before the tool's (runInSandbox)
};

// Returns the tree for checks of its own.
void expectBootCase(const BootCase& c, ProductTree& tree) {
    SCOPED_TRACE(c.name);
    const std::string path = tree.dataDir() + "/" + kConfigRelative;
    if (!c.fixture.empty()) {
        tree.writeData(kConfigRelative, c.fixture);
        ASSERT_EQ(::chown(path.c_str(), kFileOwner, kFileGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), kFileMode), 0);
    }
    installManagers(tree, c.units, c.watchdog);
    const RunResult result = runInSandbox(tree, c.args, c.watchdog, c.launcher);
    EXPECT_EQ(result.out, c.expected) << result.err;
    if (c.err) {
        std::string err = *c.err;
        const std::size_t at = err.find("{}");
        if (at != std::string::npos) {
            err.replace(at, 2, path);
        }
        EXPECT_EQ(result.err, err);
    }
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), c.calls);
    if (c.fixture.empty()) {
        return;
    }
    const std::string after = readFile(path);
    if (c.file.is_null()) {
        EXPECT_EQ(after, c.fixture);
    } else {
        EXPECT_EQ(json::parse(after), c.file);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kFileOwner);
    EXPECT_EQ(st.st_gid, kFileGroup);
    EXPECT_EQ(st.st_mode & 07777, kFileMode);
}

const std::vector<UnitFile> kAllUnits = {kUpstart, kLibSystemd, kEtcSystemd, kSysV};

TEST(BootTraces, SwitchWithoutRestart) {
    QX_E2E_REQUIRE_ROOT();
    // The host daemon first, another service second with the variable set.
    const std::string hostFirst = R"({"ProtectionSettings": {"WatchdogService": {"Services": [
        {"Path": "/opt/ep/bin/kvelhostd", "Enviroment": {"LANG": "C"}},
        {"Path": "/opt/ep/bin/other", "Enviroment": {"TORVO_TRACING_ENABLED": "TRUE"}}]}}})";
    json hostFirstEnabled = json::parse(hostFirst);
    hostFirstEnabled["ProtectionSettings"]["WatchdogService"]["Services"][0]["Enviroment"]
                    ["TORVO_TRACING_ENABLED"] = "TRUE";
    // A reference to another value of the file is expanded before the comparison.
    const std::string referenced = R"cfg({"Flags": {"Tracing": "TRUE"},
        "ProtectionSettings": {"WatchdogService": {"Services": [{"Path": "/x"},
        {"Path": "/opt/ep/bin/kvelhostd",
         "Enviroment": {"TORVO_TRACING_ENABLED": "$(Flags.Tracing)"}}]}}})cfg";
    const std::string noHostDaemon = R"({"ProtectionSettings": {"WatchdogService": {"Services": [
        {"Path": "/opt/ep/bin/ZolvexDaemon", "Enviroment": {"TORVO_TRACING_ENABLED": "FALSE"}}]}}})";
    const std::string noVariable = R"({"ProtectionSettings": {"WatchdogService": {"Services": [
        {"Path": "/a"}, {"Path": "/opt/ep/bin/kvelhostd"}]}}})";
    json noVariableEnabled = json::parse(noVariable);
    noVariableEnabled["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"] = {
        {"TORVO_TRACING_ENABLED", "TRUE"}};
    const std::string pathless = R"({"ProtectionSettings": {"WatchdogService": {"Services": [
        {"Name": "x"}, {"Path": null}, {"Path": "/opt/ep/bin/kvelhostd"}]}}})";
    json pathlessEnabled = json::parse(pathless);
    pathlessEnabled["ProtectionSettings"]["WatchdogService"]["Services"][0]["Path"] = nullptr;
    pathlessEnabled["ProtectionSettings"]["WatchdogService"]["Services"][2]["Enviroment"] = {
        {"TORVO_TRACING_ENABLED", "TRUE"}};
    const std::vector<BootCase> cases = {
        {"enable",
         {"--setbootlogs", "TRUE"},
         kBootFixture,
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         hostTracing(kBootFixture, "TRUE")},
        {"disable",
         {"--setbootlogs", "false"},
         withHostTracing("TRUE"),
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         hostTracing(kBootFixture, "FALSE")},
        // Said on standard error, so that a restart asked for later is not believed done.
        {"already enabled, restart asked",
         {"--setbootlogs", "true", "--restart"},
         withHostTracing("TRUE"),
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are already TRUE: nothing written, the service was not "
         "restarted\n"},
        {"already disabled, restart asked",
         {"--restart", "--setbootlogs", "false"},
         kBootFixture,
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are already FALSE: nothing written, the service was not "
         "restarted\n"},
        {"already disabled",
         {"--setbootlogs", "FALSE"},
         kBootFixture,
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         {},
         ""},
        {"lower-case current value, enable",
         {"--setbootlogs", "TRUE", "--restart"},
         withHostTracing("true"),
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are true, neither TRUE nor FALSE: nothing written, the service "
         "was not restarted\n"},
        {"lower-case current value, disable",
         {"--setbootlogs", "FALSE", "--restart"},
         withHostTracing("true"),
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are true, neither TRUE nor FALSE: nothing written, the service "
         "was not restarted\n"},
        // A value from the file is escaped.
        {"unknown current value with a control character, restart asked",
         {"--setbootlogs", "TRUE", "--restart"},
         withHostTracing("\\u001b[2J"),
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are \\x1b[2J, neither TRUE nor FALSE: nothing written, the "
         "service was not restarted\n"},
        // Left as it is, and said, also without a restart: the OK would pass for the change.
        {"value neither TRUE nor FALSE",
         {"--setbootlogs", "TRUE"},
         withHostTracing("MAYBE"),
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are MAYBE, neither TRUE nor FALSE: nothing written\n"},
        {"unknown current value with a control character",
         {"--setbootlogs", "FALSE"},
         withHostTracing("\\u001b[2J"),
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         {},
         "qx-tools: boot traces are \\x1b[2J, neither TRUE nor FALSE: nothing written\n"},
        {"already enabled",
         {"--setbootlogs", "TRUE"},
         withHostTracing("TRUE"),
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         {},
         ""},
        // Services without a path, a null one among them, match nothing.
        {"services without a path",
         {"--setbootlogs", "TRUE"},
         pathless,
         {},
         Watchdog::kNone,
         kResultOkText,
         {},
         pathlessEnabled,
         ""},
        {"read where it is written",
         {"--setbootlogs", "TRUE"},
         hostFirst,
         kAllUnits,
         Watchdog::kNone,
         kResultOkText,
         {},
         hostFirstEnabled},
        {"no variable counts as FALSE",
         {"--setbootlogs", "TRUE"},
         noVariable,
         {},
         Watchdog::kNone,
         kResultOkText,
         {},
         noVariableEnabled},
        {"expanded reference",
         {"--setbootlogs", "FALSE"},
         referenced,
         {},
         Watchdog::kNone,
         kResultOkText,
         {},
         [&] {
             json document = json::parse(referenced);
             document["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"]
                     ["TORVO_TRACING_ENABLED"] = "FALSE";
             return document;
         }()},
        {"no host daemon",
         {"--setbootlogs", "TRUE"},
         noHostDaemon,
         {},
         Watchdog::kNone,
         kErrorEnabling,
         {},
         {},
         "qx-tools: boot traces were not written: {} has no kvelhostd service\n"},
        // With none to take the value, it reads as FALSE: nothing to change.
        {"no host daemon, already disabled",
         {"--setbootlogs", "FALSE"},
         noHostDaemon,
         {},
         Watchdog::kNone,
         kResultOkText,
         {},
         {},
         ""},
        {"values of unexpected types",
         {"--setbootlogs", "TRUE", "--restart"},
         R"({"ProtectionSettings": {"WatchdogService": {"Services": [
            {"Path": "/opt/ep/bin/kvelhostd", "Enviroment": "TRUE"}]}}})",
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kErrorEnabling,
         {},
         {},
         "qx-tools: watchdog configuration not read: {} has values of unexpected JSON types\n"},
        {"no configuration file",
         {"--setbootlogs", "TRUE"},
         "",
         kAllUnits,
         Watchdog::kNone,
         kErrorEnabling,
         {},
         {},
         "qx-tools: watchdog configuration not read: {} cannot be read: No such file or "
         "directory\n"},
        {"malformed configuration",
         {"--setbootlogs", "FALSE", "--restart"},
         "{\"ProtectionSettings\": ",
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kErrorDisabling,
         {},
         {},
         "qx-tools: watchdog configuration not read: {} is not valid JSON (byte 24)\n"},
        {"bad value",
         {"--setbootlogs", "yes", "--restart"},
         kBootFixture,
         kAllUnits,
         Watchdog::kEndsAtOnce,
         invalidParametersText("Invalid value for debugtraces params."),
         {},
         {}},
        {"no value",
         {"--setbootlogs"},
         kBootFixture,
         kAllUnits,
         Watchdog::kNone,
         invalidParametersText("Invalid input params."),
         {},
         {}},
    };
    for (const BootCase& c : cases) {
        ProductTree tree;
        expectBootCase(c, tree);
    }
}

// Services of a shape the watchdog never writes cannot take the change: said as such before
// anything is stopped, with the file, on standard error and in an ERROR record; the file stays
// as it was. So also where the value is already as asked.
TEST(BootTraces, ServicesOfUnexpectedTypesStopNothingAndAreSaid) {
    QX_E2E_REQUIRE_ROOT();
    const std::string host = R"({"Path": "/opt/ep/bin/kvelhostd", "Enviroment": {}})";
    const std::string unexpected[] = {
        "[5, " + host + "]",
        R"(["kvelhostd"])",
        R"([{"Path": 5}])",
        R"([{"Path": ["kvelhostd"]}])",
    };
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } commands[] = {
        {{"--setbootlogs", "TRUE", "--restart", "--file_traces"}, kErrorEnabling},
        {{"--setbootlogs", "TRUE", "--file_traces"}, kErrorEnabling},
        {{"--setbootlogs", "FALSE", "--restart", "--file_traces"}, kErrorDisabling},
    };
    for (const std::string& services : unexpected) {
        for (const auto& command : commands) {
            ProductTree tree;
            const std::string said = "watchdog configuration not read: " + tree.dataDir() + "/" +
                                     kConfigRelative + " has values of unexpected JSON types";
            const std::string name = services + " " + command.args[1] + " " + command.args[2];
            expectBootCase(
                {name.c_str(),
                 command.args,
                 R"({"ProtectionSettings": {"WatchdogService": {"Services": )" + services + "}}}\n",
                 kAllUnits,
                 Watchdog::kEndsAtOnce,
                 command.expected,
                 {},
                 {},
                 "qx-tools: " + said + "\n"},
                tree);
            errorRecord(tree, said, "KVELQXTOOLS_AREA_QX_TOOLS");
        }
    }
}

std::vector<BootCase> restartCases() {
    return {
        // The first unit file found decides.
        {"upstart",
         {"--restart", "--setbootlogs", "TRUE"},
         kBootFixture,
         kAllUnits,
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {"stop endpoint-protection", "start endpoint-protection"},
         hostTracing(kBootFixture, "TRUE"),
         ""},
        {"systemd vendor unit, watchdog ends late",
         {"--setbootlogs", "TRUE", "--restart"},
         kBootFixture,
         {kLibSystemd, kEtcSystemd, kSysV},
         Watchdog::kEndsLate,
         kResultOkText,
         {"systemctl stop endpoint-protection", "watchdog ends",
          "systemctl start endpoint-protection"},
         hostTracing(kBootFixture, "TRUE"),
         ""},
        {"systemd local unit, disable",
         {"--setbootlogs", "FALSE", "--restart"},
         withHostTracing("TRUE"),
         {kEtcSystemd, kSysV},
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {"systemctl stop endpoint-protection", "systemctl start endpoint-protection"},
         hostTracing(kBootFixture, "FALSE"),
         ""},
        {"SysV init only",
         {"--setbootlogs", "TRUE", "--restart"},
         kBootFixture,
         {kSysV},
         Watchdog::kEndsAtOnce,
         kResultOkText,
         {"service endpoint-protection stop", "service endpoint-protection start"},
         hostTracing(kBootFixture, "TRUE"),
         ""},
        {"no watchdog running",
         {"--setbootlogs", "TRUE", "--restart"},
         kBootFixture,
         {kSysV},
         Watchdog::kNone,
         kResultOkText,
         {"service endpoint-protection stop", "service endpoint-protection start"},
         hostTracing(kBootFixture, "TRUE"),
         ""},
        {"no service manager",
         {"--setbootlogs", "TRUE", "--restart"},
         kBootFixture,
         {},
         Watchdog::kEndsAtOnce,
         kErrorEnabling,
         {},
         {},
         "qx-tools: the agent's service was not stopped: no service manager file for "
         "endpoint-protection\n"},
        // Any user can start a process under the watchdog's name: it is not waited for.
        {"another user's process named like the watchdog",
         {"--setbootlogs", "TRUE", "--restart"},
         kBootFixture,
         {kSysV},
         Watchdog::kOtherUsers,
         kResultOkText,
         {"service endpoint-protection stop", "service endpoint-protection start"},
         hostTracing(kBootFixture, "TRUE"),
         ""},
        // A configuration that cannot take the value stops nothing.
        {"no host daemon",
         {"--setbootlogs", "TRUE", "--restart"},
         R"({"ProtectionSettings": {"WatchdogService": {"Services": []}}})",
         {kSysV},
         Watchdog::kEndsAtOnce,
         kErrorEnabling,
         {},
         {},
         "qx-tools: the agent's service was not stopped: {} has no kvelhostd service\n"},
    };
}

class BootTraceRestarts : public RowGroups<4> {};

TEST_P(BootTraceRestarts, StopWaitWriteAndStart) {
    QX_E2E_REQUIRE_ROOT();
    for (const BootCase& c : rowsOfGroup(restartCases())) {
        ProductTree tree;
        expectBootCase(c, tree);
        const std::string atStart = tree.root() + "/at-start.cfg";
        if (!c.file.is_null()) {
            // Written before the start, ...
            EXPECT_EQ(json::parse(readFile(atStart)), c.file) << c.name;
        }
        if (c.watchdog == Watchdog::kEndsLate) {
            // ... and not before the watchdog ended.
            EXPECT_EQ(readFile(tree.root() + "/at-exit.cfg"), c.fixture) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, BootTraceRestarts, BootTraceRestarts::groups());

// 30 one-second attempts: nothing is written, but the service stopped is started again.
TEST(BootTraces, WatchdogThatKeepsRunning) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    expectBootCase({"watchdog keeps running",
                    {"--setbootlogs", "FALSE", "--restart"},
                    withHostTracing("TRUE"),
                    {kLibSystemd},
                    Watchdog::kKeepsRunning,
                    kErrorDisabling,
                    {"systemctl stop endpoint-protection", "systemctl start endpoint-protection"},
                    {},
                    "qx-tools: boot traces were not written: kvelwatchdog still ran 30 s after the "
                    "stop; the agent's service was started again\n"},
                   tree);
}

// A stop program that hangs (a SysV script waiting on a sleep of `seconds`) and records whether
// it ran to its end; the start records whether the stop's sleep still runs.
void installHangingStop(const ProductTree& tree, int seconds) {
    const std::string sleeper = tree.root() + "/sleeper";
    tree.write("stop-action", "sleep " + std::to_string(seconds) + " &\necho $! > '" + sleeper +
                                  "'\nwait\necho 'stop ran to its end' >> \"$calls\"\n");
    tree.write("start-action",
               "state=$(sed -n 's/^State:[[:space:]]*\\(.\\).*/\\1/p' \"/proc/$(cat '" + sleeper +
                   "')/status\" 2>/dev/null)\n"
                   "case \"$state\" in ''|Z|X) ;; *) echo 'stop program left running' >> "
                   "\"$calls\" ;; esac\n");
}

// A stop program that does not return (a SysV script hung on something that never comes) is
// ended after 30 s, with what it started in its process group; the tool then waits, writes
// and starts the service again. Its sleep of 60 s ends the stop by itself where nothing else
// does, so that a tool without the limit fails in a minute rather than hangs.
TEST(BootTraces, StopProgramThatNeverEndsIsEndedAtItsLimit) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    installHangingStop(tree, 60);
    expectBootCase({"stop program never ends",
                    {"--setbootlogs", "TRUE", "--restart", "--file_traces"},
                    kBootFixture,
                    {kSysV},
                    Watchdog::kNone,
                    kResultOkText,
                    {"service endpoint-protection stop", "service endpoint-protection start"},
                    hostTracing(kBootFixture, "TRUE")},
                   tree);
    EXPECT_FALSE(readFile(tree.root() + "/sleeper").empty());
    errorRecord(tree, "The service stop program still ran after 30 s and was ended", "QX_TOOLS");
}

// The test build takes a shorter limit from QX_TEST_STOP_PROGRAM_LIMIT, so the limit's work is
// seen in seconds: a stop that sleeps 20 s is ended after 1 s. The shipped tool ignores the
// variable and lets a stop of 3 s run to its end.
TEST(BootTraces, StopProgramLimitShortenedInTheTestBuildOnly) {
    QX_E2E_REQUIRE_ROOT();
    struct LimitCase {
        const char* what;
        bool testBuild;
        int stopSeconds;
        std::vector<std::string> calls;
    };
    const LimitCase cases[] = {
        {"test build",
         true,
         20,
         {"service endpoint-protection stop", "service endpoint-protection start"}},
        {"shipped tool",
         false,
         3,
         {"service endpoint-protection stop", "stop ran to its end",
          "service endpoint-protection start"}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        tree.setEnv("QX_TEST_STOP_PROGRAM_LIMIT", "1");
        tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kSysV}, Watchdog::kNone);
        installHangingStop(tree, c.stopSeconds);
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart", "--file_traces"},
                         Watchdog::kNone, {}, c.testBuild ? unrestrictedToolPath() : toolPath());
        EXPECT_EQ(result.out, kResultOkText) << result.err;
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), c.calls);
        EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
                  hostTracing(kBootFixture, "TRUE"));
        const std::vector<std::string> ended =
            linesWith(toolLog(tree), "The service stop program still ran after");
        EXPECT_EQ(result.err, c.testBuild ? "qx-tools: the agent's service stop failed: "
                                            "/usr/sbin/service: still ran after 1 s and was "
                                            "ended\n"
                                          : "");
        if (c.testBuild) {
            errorRecord(tree, "The service stop program still ran after 1 s and was ended",
                        "QX_TOOLS");
        } else {
            EXPECT_EQ(ended, std::vector<std::string>{});
        }
    }
}

// The service manager is probed afresh before the start. One whose unit file appeared while the
// service stopped (a package installed meanwhile) starts it, though its start was not the one
// made ready before the stop; where the one found then cannot start (an upstart unit file on a
// system without upstart's programs), or no unit file is found any more, the start made ready
// before the stop, of the manager that stopped the service, starts it in its place, and the log
// says so. In the stop's action, @ROOT@ stands for the tree.
TEST(BootTraces, StartLooksForTheServiceManagerAfresh) {
    QX_E2E_REQUIRE_ROOT();
    struct ProbeCase {
        const char* name;
        UnitFile unit;  // present before the stop
        const char* stopAction;
        const char* startAction;
        std::vector<std::string> calls;
        bool started;
        const char* logged;  // empty: nothing looked for
    };
    const ProbeCase cases[] = {
        {"upstart unit file appeared",
         kSysV,
         "touch '@ROOT@/units/init/endpoint-protection.conf'",
         "",
         {"service endpoint-protection stop", "start endpoint-protection"},
         true,
         ""},
        {"upstart unit file without its start program",
         kSysV,
         "touch '@ROOT@/units/init/endpoint-protection.conf'\nrm '@ROOT@/bin/start'",
         "",
         {"service endpoint-protection stop", "service endpoint-protection start"},
         true,
         "The start program of the service manager found now cannot be started: start: not "
         "found in /usr/sbin:/usr/bin:/sbin:/bin; the one that stopped the service starts it"},
        {"unit file gone after the stop",
         kUpstart,
         "rm '@ROOT@/units/init/endpoint-protection.conf'",
         "exit 1",
         {"stop endpoint-protection", "start endpoint-protection"},
         false,
         "No service manager file found after the stop; the one that stopped the service starts "
         "it"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        std::string stopAction = c.stopAction;
        for (std::size_t at = stopAction.find("@ROOT@"); at != std::string::npos;
             at = stopAction.find("@ROOT@")) {
            stopAction.replace(at, 6, tree.root());
        }
        tree.write("stop-action", stopAction + "\n");
        tree.write("start-action", std::string(c.startAction) + "\n");
        expectBootCase({c.name,
                        {"--setbootlogs", "TRUE", "--restart", "--file_traces"},
                        kBootFixture,
                        {c.unit},
                        Watchdog::kEndsAtOnce,
                        c.started ? kResultOkText : kErrorEnabling,
                        c.calls,
                        hostTracing(kBootFixture, "TRUE"),
                        c.started ? ""
                                  : "qx-tools: the agent's service was left stopped: "
                                    "/usr/sbin/start: exited with status 1\n"},
                       tree);
        if (*c.logged != '\0') {
            errorRecord(tree, c.logged, "QX_TOOLS");
        }
    }
}

// A stop program that ran and failed is said as a failed stop, in the log and on standard error;
// the service may be stopped all the same, so the restart goes on and starts it again.
TEST(BootTraces, FailedStopIsSaidAndTheRestartGoesOn) {
    QX_E2E_REQUIRE_ROOT();
    struct StopCase {
        const char* stopAction;
        const char* failure;
    };
    const StopCase cases[] = {
        {"exit 3", "/usr/sbin/service: exited with status 3"},
        {"kill -s TERM $$", "/usr/sbin/service: ended by signal 15"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.stopAction);
        ProductTree tree;
        tree.write("stop-action", c.stopAction);
        expectBootCase(
            {"failed stop",
             {"--setbootlogs", "TRUE", "--restart", "--file_traces"},
             kBootFixture,
             {kSysV},
             Watchdog::kNone,
             kResultOkText,
             {"service endpoint-protection stop", "service endpoint-protection start"},
             hostTracing(kBootFixture, "TRUE"),
             std::string("qx-tools: the agent's service stop failed: ") + c.failure + "\n"},
            tree);
        errorRecord(tree, std::string("The service stop program failed: ") + c.failure, "QX_TOOLS");
    }
}

// An administrator's Ctrl-C or Ctrl-\ (SIGQUIT), a dropped session or a kill between the
// stop and the start: the tool still waits, writes and starts the service, and ends by the
// signal once the start program runs. The terminal's keys reach the whole foreground group; the
// manager's programs run in a group of their own, so they go on to their end. A Ctrl-Z, or a
// terminal that stops a background job (SIGTTIN, SIGTTOU), stops the tool neither then nor
// afterwards. A signal the tool was started with ignored (nohup, a background job) stays
// ignored: the start ends well, and the result is OK; so also with SIGCHLD ignored, where the
// kernel would reap the started programs before the tool could read how they ended. The kit has
// a thread of its own with the signals open. (A signal the start program sends, once it runs,
// is the next test's.)
struct SignalCase {
    const char* sender;  // "stop" or "start": the fake program that sends it
    const char* signal;  // as kill -s names it
    bool toGroup;        // to the tool's whole process group, else to the tool alone
    bool ignored;        // the tool starts with the signal ignored
    int endedBy;         // the signal the tool ends by; 0: it ends normally
};

class SignalBetweenStopAndStart : public RowGroups<3> {};

TEST_P(SignalBetweenStopAndStart, IsHeldBackOrIgnored) {
    QX_E2E_REQUIRE_ROOT();
    ASSERT_TRUE(disableCoreDumps());
    const std::vector<SignalCase> cases = {
        {"stop", "TERM", false, false, SIGTERM}, {"stop", "INT", false, false, SIGINT},
        {"stop", "HUP", false, false, SIGHUP},   {"stop", "QUIT", false, false, SIGQUIT},
        {"stop", "USR1", false, false, SIGUSR1}, {"stop", "ALRM", false, false, SIGALRM},
        {"stop", "INT", true, false, SIGINT},    {"stop", "QUIT", true, false, SIGQUIT},
        {"stop", "TSTP", true, false, 0},        {"stop", "TTIN", false, false, 0},
        {"stop", "TTOU", false, false, 0},       {"start", "INT", true, true, 0},
        {"start", "HUP", true, true, 0},         {"start", "CHLD", false, true, 0},
    };
    for (const SignalCase& c : rowsOfGroup(cases)) {
        SCOPED_TRACE(std::string(c.sender) + " sends " + c.signal +
                     (c.toGroup ? " to the group" : "") + (c.ignored ? ", ignored" : ""));
        ProductTree tree;
        tree.setScenario(kKitWithAThread);
        tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
        const std::string target = c.toGroup ? "-- \"-$tool\"" : "\"$tool\"";
        tree.write(std::string(c.sender) + "-action", std::string("kill -s ") + c.signal + " " +
                                                          target + "\necho '" + c.sender +
                                                          " went on' >> \"$calls\"\n");
        std::vector<std::string> launcher = backgroundJobShell();
        if (c.ignored) {
            const std::vector<std::string> shell = ignoring(c.signal);
            launcher.insert(launcher.end(), shell.begin(), shell.end());
        }
        const RunResult result = runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"},
                                              Watchdog::kEndsAtOnce, launcher);
        std::vector<std::string> calls = {"service endpoint-protection stop",
                                          "service endpoint-protection start"};
        calls.insert(calls.begin() + (std::string(c.sender) == "stop" ? 1 : 2),
                     std::string(c.sender) + " went on");
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), calls);
        // Not thrown when the start never ran: the other rows still run.
        EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
                  hostTracing(kBootFixture, "TRUE"));
        // The shell reports a job ended by a signal as 128 + its number.
        EXPECT_NE(result.exitCode, kStoppedJob) << "the tool was stopped";
        EXPECT_EQ(result.exitCode, c.endedBy == 0 ? 0 : 128 + c.endedBy) << result.err;
        EXPECT_EQ(result.out, c.endedBy == 0 ? kResultOkText : "");
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, SignalBetweenStopAndStart, SignalBetweenStopAndStart::groups());

// A SIGTERM sent to the tool during the stop is taken by the kit's thread, which has it open,
// yet the tool still waits, writes and starts the service, and only then ends by it. The stop
// records whether a thread of the tool had SIGTERM open, so the case shows it is the one meant.
TEST(BootTraces, SignalTakenByAKitThreadWaitsForTheStart) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario(kKitWithAThread);
    tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    tree.write("stop-action",
               "for task in /proc/$tool/task/*; do\n"
               "    blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' \"$task/status\")\n"
               "    [ -n \"$blocked\" ] && [ $(( 0x$blocked & 0x4000 )) -eq 0 ] &&\n"
               "        echo 'a thread takes SIGTERM' >> \"$calls\"\n"
               "done\n"
               "kill -s TERM \"$tool\"\n"
               "echo 'stop went on' >> \"$calls\"\n");
    const RunResult result =
        runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kEndsAtOnce);
    EXPECT_EQ(
        lines(readFile(tree.root() + "/calls.txt")),
        (std::vector<std::string>{"service endpoint-protection stop", "a thread takes SIGTERM",
                                  "stop went on", "service endpoint-protection start"}));
    EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
              hostTracing(kBootFixture, "TRUE"));
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
    EXPECT_EQ(result.out, "");
}

// What the restart's guard says once it has started the service for a tool that ended after
// the stop without asking for the start.
const char kStartedForAToolGone[] =
    "qx-tools: the tool ended between the stop and the start; the agent's service was started "
    "again\n";

// A thread of the kit's that ends the process while the service is stopped: the stop wakes it,
// as the agent going away wakes a kit's connection, and it runs out of memory where nothing
// catches it, reaches std::terminate, calls exit(), _exit(), quick_exit() or abort(), or reads
// through a null pointer. The service is started again once the process has ended, which ends
// as that thread had it end. The start takes 2 s and the file is never written: nothing of the
// tool's goes on beside the start, and the watchdog, which outlives the stop, keeps the tool's
// own thread waiting until then.
class KitThreadEndingTheProcess : public RowGroups<4> {};

TEST_P(KitThreadEndingTheProcess, StillStartsTheServiceOnce) {
    QX_E2E_REQUIRE_ROOT();
    ASSERT_TRUE(disableCoreDumps());
    struct Case {
        const char* then;      // the stand-in's "threadThen"
        int exitCode;          // -1: ended by a signal, or a sanitizer's way
        const char* toolSaid;  // the tool's own standard error
    };
    const std::vector<Case> cases = {
        {"throwBadAlloc", 1, "qx-tools: output not written whole: not enough memory\n"},
        {"exit", 3, ""},
        {"_exit", 3, ""},
        {"quick_exit", 3, ""},
        {"terminate", -1, nullptr},
        {"abort", -1, nullptr},
        {"nullRead", -1, nullptr},
    };
    for (const Case& c : rowsOfGroup(cases)) {
        SCOPED_TRACE(c.then);
        ProductTree tree;
        const std::string connection = tree.root() + "/kit-connection";
        ASSERT_EQ(::mkfifo(connection.c_str(), 0600), 0);
        // Open before the kit's thread opens it, so that its read waits for the stop's byte.
        const int writer = ::open(connection.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        tree.setScenario(
            {{"initialize",
              {{"startThread", true}, {"threadReadsFrom", connection}, {"threadThen", c.then}}}});
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        // A watchdog that outlives the stop: the tool's own thread stays in its wait for it, so
        // that the thread of the kit's ends the process before anything is written.
        installManagers(tree, {kSysV}, Watchdog::kKeepsRunning);
        tree.write("stop-action", "printf x > '" + connection + "'\nuntil grep -q KitThreadRead '" +
                                      tree.journalPath() + "'; do sleep 0.01; done\n");
        tree.write("start-action", "sleep 2\n");
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kKeepsRunning);
        ::close(writer);
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
                  (std::vector<std::string>{"service endpoint-protection stop",
                                            "service endpoint-protection start"}));
        EXPECT_EQ(readFile(config), kBootFixture);
        EXPECT_EQ(readFile(tree.root() + "/at-start.cfg"), kBootFixture);
        if (c.exitCode >= 0) {
            EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
            EXPECT_EQ(result.err, std::string(c.toolSaid) + kStartedForAToolGone);
        } else {
            EXPECT_NE(result.exitCode, 0) << result.err;
            EXPECT_EQ(lastToolLine(result.err), kStartedForAToolGone) << result.err;
        }
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(tree.journalCalls("KitThreadRead").size(), 1u) << tree.journalText();
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, KitThreadEndingTheProcess, KitThreadEndingTheProcess::groups());

// The moments after the stop at which a row does something to the tool or its restart process,
// each reached by an event: in the stop program itself; in the wait for the watchdog, which
// outlives the stop (a job the stop leaves behind acts once the stop has ended); at the read
// of the file after that wait and in its save (the test preload stops the tool at its first
// step in the file's folder after it forked, or its 12th, a piece of the save's write, and the
// job acts once the tool is stopped, then lets it go on).
enum class Moment { kInTheStop, kInTheWatchdogWait, kAtTheRead, kInTheSave };

const char* momentName(Moment moment) {
    switch (moment) {
        case Moment::kInTheStop:
            return "in the stop";
        case Moment::kInTheWatchdogWait:
            return "in the wait for the watchdog";
        case Moment::kAtTheRead:
            return "at the read";
        default:
            return "in the save";
    }
}

constexpr Moment kMoments[] = {Moment::kInTheStop, Moment::kInTheWatchdogWait, Moment::kAtTheRead,
                               Moment::kInTheSave};

// Has `action` (shell text run where $tool is the tool, $guard its restart process and $stop
// the stop program) done at `moment`, in the stop's fake: the stop records its id in
// stop-pid, so that the start can say whether it still ran ("stop still ran"). In the stop
// itself the action is followed by `inTheStopThen`. Returns the watchdog to run the tool with.
Watchdog actAt(ProductTree& tree, Moment moment, const std::string& action,
               const std::string& inTheStopThen = "") {
    const std::string root = tree.root();
    tree.write("moments.sh",
               "runs() { case \"$(sed 's/.*) //' \"/proc/$1/stat\" 2>/dev/null | cut -d' ' -f1)\" "
               "in ''|Z|X) return 1 ;; esac; }\n"
               "await() {\n"
               "    end=$(( $(date +%s) + 60 ))\n"
               "    until eval \"$1\" || [ \"$(date +%s)\" -ge $end ]; do sleep 0.01; done\n"
               "}\n");
    std::string stop =
        "stop=$$\nguard=$PPID\necho $stop > '" + root + "/stop-pid'\n. '" + root + "/moments.sh'\n";
    if (moment == Moment::kInTheStop) {
        stop += action + "\n" + inTheStopThen + "\n";
    } else {
        std::string job = ". '" + root + "/moments.sh'\n";
        if (moment == Moment::kInTheWatchdogWait) {
            job += "await '! runs $stop'\n" + action + "\n";
        } else {
            job += "await '[ \"$(sed \"s/.*) //\" /proc/$tool/stat | cut -d\" \" -f1)\" = T ]'\n" +
                   action + "\nkill -s CONT \"$tool\" 2>/dev/null\n";
            tree.setEnv("LD_PRELOAD", QX_E2E_CRASH_POINTS);
            tree.setEnv("QX_CRASH_FOLDER", tree.dataDir() + "/watchdog");
            tree.setEnv("QX_CRASH_AFTER_FORK", "1");
            tree.setEnv("QX_CRASH_STOP", "1");
            tree.setEnv("QX_CRASH_AT", moment == Moment::kAtTheRead ? "1" : "12");
            const char* asan = std::getenv("ASAN_OPTIONS");
            tree.setEnv("ASAN_OPTIONS",
                        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        }
        tree.write("job.sh", job);
        // Out of the stop's group and session: the stop's end is the job's own to see.
        stop += "export tool stop guard calls\nsetsid /bin/sh '" + root +
                "/job.sh' < /dev/null > /dev/null 2>&1 &\n";
    }
    tree.write("stop-action", stop);
    return moment == Moment::kInTheWatchdogWait ? Watchdog::kKeepsRunning : Watchdog::kEndsAtOnce;
}

// The start's check that the stop program has ended.
const char kStopEnded[] =
    ". \"$(dirname \"$calls\")/moments.sh\"\n"
    "runs \"$(cat \"$(dirname \"$calls\")/stop-pid\")\" && echo 'stop still ran' >> \"$calls\"\n";

// A signal that ends the tool after the stop, whatever it is and whenever it comes: the faults
// the tool does not hold back (a kill -ABRT to get a core from a tool that seems hung) and
// SIGKILL, at each moment after the stop. The restart's guard waits for the stop program,
// starts the service once, after the tool and whatever it was writing are gone, and says so; it
// holds none of the caller's output meanwhile. Also a Ctrl-C to the tool's process group, a
// SIGTERM, SIGABRT or SIGILL to the restart process by its own name, each followed by a SIGKILL
// to the tool: the guard, in a group of its own and deaf to those signals until the start
// runs, starts the service once the tool has ended. And a kill of every process of the tool's
// name, as `killall -9 qx-tools`, `pkill -9 qx-tools` or `kill -9 $(pidof qx-tools)` does to a
// tool that seems hung: the restart process has a name of its own, which none of them reaches.
class ToolEndedAfterTheStop : public RowGroups<8> {};

TEST_P(ToolEndedAfterTheStop, StillHasTheServiceStartedOnce) {
    QX_E2E_REQUIRE_ROOT();
    ASSERT_TRUE(disableCoreDumps());
    struct Case {
        std::string action;  // shell text for the tool: "kill -s SEGV \"$tool\"", say
        Moment moment;
    };
    std::vector<Case> cases;
    std::vector<std::string> actions;
    for (const char* signal : {"ILL", "TRAP", "ABRT", "BUS", "FPE", "SEGV", "SYS", "KILL"}) {
        actions.push_back(std::string("kill -s ") + signal + " \"$tool\"");
    }
    for (const char* byName :
         {"killall -9 qx-tools", "pkill -9 qx-tools", "kill -9 $(pidof qx-tools)"}) {
        actions.push_back(byName);
    }
    for (const std::string& action : actions) {
        for (const Moment moment : kMoments) {
            cases.push_back({action, moment});
        }
    }
    cases.push_back({"kill -s INT -- \"-$tool\"; kill -s KILL \"$tool\"", Moment::kInTheStop});
    // By the restart process's own name: a signal that asks for a core or one a fault would
    // send (SIGILL: a sanitizer's SIGSEGV handler would still be writing its report when the
    // SIGKILL comes).
    for (const char* signal : {"TERM", "ABRT", "ILL"}) {
        cases.push_back({std::string("killall -s ") + signal +
                             " qx-restart || echo 'no qx-restart' >> \"$calls\"; kill -s " +
                             signal + " \"$tool\"; kill -s KILL \"$tool\"",
                         Moment::kInTheStop});
    }
    for (const Case& c : rowsOfGroup(cases)) {
        SCOPED_TRACE(c.action + " " + momentName(c.moment));
        ProductTree tree;
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        const std::string output = tree.root() + "/tool-output";
        const Watchdog watchdog = actAt(tree, c.moment, c.action, "await '! runs $tool'");
        installManagers(tree, {kSysV}, watchdog);
        // pidof is a link to /sbin/killall5, which the fakes' folder hides.
        std::filesystem::copy_file("/sbin/killall5", tree.root() + "/bin/killall5");
        tree.write("stop-action", "readlink \"/proc/$tool/fd/1\" > '" + output + "'\n" +
                                      readFile(tree.root() + "/stop-action"));
        // The guard runs the start: none of its descriptors may be the caller's output.
        tree.write("start-action", std::string(kStopEnded) +
                                       "for fd in /proc/$PPID/fd/*; do\n"
                                       "    [ \"$(readlink \"$fd\")\" = \"$(cat '" +
                                       output +
                                       "')\" ] && echo 'the guard holds the output' >> \"$calls\"\n"
                                       "done\n");
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, watchdog);
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
                  (std::vector<std::string>{"service endpoint-protection stop",
                                            "service endpoint-protection start"}));
        EXPECT_EQ(readFile(output).rfind("pipe:", 0), 0u) << "the row shows nothing";
        // Every moment comes before the save is done: the old file, at the start and after it.
        EXPECT_EQ(readFile(config), kBootFixture);
        EXPECT_EQ(readFile(tree.root() + "/at-start.cfg"), kBootFixture);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(lastToolLine(result.err), kStartedForAToolGone) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, ToolEndedAfterTheStop, ToolEndedAfterTheStop::groups());

// The restart process ended by SIGKILL (by its own id: its name is not the tool's) while the
// tool runs, at each moment after the stop: the tool, once it has collected that end, follows
// the stop to its end (the stop here goes on until the tool has collected it), waits for the
// watchdog, writes, runs the start itself, once, and says so; the document is OK. Where that
// process had taken the start and ended before the start ran (the test build's seam), the tool
// says the start may not have run and runs none: never two starts.
TEST(BootTraces, RestartProcessEndedWhileTheToolRuns) {
    QX_E2E_REQUIRE_ROOT();
    const std::string toolStarted =
        "qx-tools: the process that restarts the agent's service ended by signal 9; the tool "
        "started the service itself\n";
    for (const Moment moment : kMoments) {
        SCOPED_TRACE(momentName(moment));
        ProductTree tree;
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        std::string action = "kill -s KILL \"$guard\"\nawait '! runs $guard'\n";
        if (moment == Moment::kInTheWatchdogWait) {
            action +=
                "for entry in /proc/[0-9]*; do [ \"$(cat \"$entry/comm\" 2>/dev/null)\" = "
                "kvelwatchdog ] && kill \"${entry#/proc/}\"; done\n";
        }
        const Watchdog watchdog =
            actAt(tree, moment, action,
                  "await '! [ -e /proc/$guard ]'\necho 'stop ran to its end' >> \"$calls\"");
        installManagers(tree, {kSysV}, watchdog);
        tree.write("start-action", kStopEnded);
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, watchdog);
        std::vector<std::string> calls = {"service endpoint-protection stop",
                                          "service endpoint-protection start"};
        std::string err = toolStarted;
        if (moment == Moment::kInTheStop) {
            calls.insert(calls.begin() + 1, "stop ran to its end");
            err =
                "qx-tools: the agent's service stop was not followed to its end: the process "
                "that runs it ended by signal 9\n" +
                err;
        }
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), calls);
        EXPECT_EQ(result.out, kResultOkText) << result.err;
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
                  hostTracing(kBootFixture, "TRUE"));
    }
    SCOPED_TRACE("ended just after it took the start");
    ProductTree tree;
    tree.setEnv("QX_TEST_GUARD_ENDS_AFTER_TAKING", "start");
    const std::string config = tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    const RunResult result = runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"},
                                          Watchdog::kEndsAtOnce, {}, unrestrictedToolPath());
    EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
              std::vector<std::string>{"service endpoint-protection stop"});
    EXPECT_EQ(result.out, kErrorEnabling);
    EXPECT_EQ(result.err,
              "qx-tools: the agent's service start was not followed to its end: the process that "
              "runs it ended by signal 9; the start may not have run\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(json::parse(readFile(config), nullptr, false), hostTracing(kBootFixture, "TRUE"));
}

// The tool's own start and its end forced to meet (the test build ends the tool by SIGKILL
// just before or just after it asks for the start): the file written whole, then one start
// either way; the guard speaks only for a tool that did not ask.
TEST(BootTraces, ToolEndingAroundItsRequestForTheStart) {
    QX_E2E_REQUIRE_ROOT();
    for (const char* when : {"before", "after"}) {
        SCOPED_TRACE(when);
        ProductTree tree;
        tree.setEnv("QX_TEST_END_AROUND_THE_START", when);
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
        const RunResult result = runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"},
                                              Watchdog::kEndsAtOnce, {}, unrestrictedToolPath());
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
                  (std::vector<std::string>{"service endpoint-protection stop",
                                            "service endpoint-protection start"}));
        EXPECT_EQ(json::parse(readFile(config), nullptr, false), hostTracing(kBootFixture, "TRUE"));
        EXPECT_EQ(readFile(tree.root() + "/at-start.cfg"), readFile(config));
        EXPECT_EQ(result.exitCode, 128 + SIGKILL);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(when) == "before" ? kStartedForAToolGone : "");
    }
}

// Where the process that would start the service again cannot be made (a fork refused by a
// process limit, as the test build fakes it), nothing is stopped and that is said. The shipped
// tool takes no such fault from its environment.
TEST(BootTraces, RestartWithoutItsGuardStopsNothing) {
    QX_E2E_REQUIRE_ROOT();
    for (const bool testBuild : {true, false}) {
        SCOPED_TRACE(testBuild ? "test build" : "shipped tool");
        ProductTree tree;
        tree.setEnv("QX_TEST_GUARD_FORK_ERROR", std::to_string(EAGAIN));
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kEndsAtOnce, {},
                         testBuild ? unrestrictedToolPath() : toolPath());
        if (testBuild) {
            EXPECT_EQ(result.out, kErrorEnabling);
            EXPECT_EQ(result.err,
                      "qx-tools: the agent's service was not stopped: the process that starts it "
                      "again cannot be made: Resource temporarily unavailable\n");
            EXPECT_EQ(readFile(tree.root() + "/calls.txt"), "");
            EXPECT_EQ(readFile(config), kBootFixture);
        } else {
            EXPECT_EQ(result.out, kResultOkText) << result.err;
            EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
                      (std::vector<std::string>{"service endpoint-protection stop",
                                                "service endpoint-protection start"}));
        }
        EXPECT_EQ(result.exitCode, 0);
    }
}

// A tool ended during a stop that outlives its limit (an init script waiting on what it
// forked): the guard ends the stop's whole process group at the limit, then starts the service,
// within seconds rather than the stop's 100, with nothing of the stop left running.
TEST(BootTraces, StopOutlivingItsLimitAfterTheToolEnded) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setEnv("QX_TEST_STOP_PROGRAM_LIMIT", "1");
    tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kNone);
    installHangingStop(tree, 100);
    const std::string hanging = readFile(tree.root() + "/stop-action");
    tree.write("stop-action", "kill -s KILL \"$tool\"\n" + hanging);
    const RunResult result = runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"},
                                          Watchdog::kNone, {}, unrestrictedToolPath());
    EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
              (std::vector<std::string>{"service endpoint-protection stop",
                                        "service endpoint-protection start"}));
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    EXPECT_EQ(result.err, kStartedForAToolGone);
}

// Shell text for a fake manager program: `run` gets the QX_TEST_RUN the tool it runs for was
// started with, read from the environment of the restart process that started it (a fork of the
// tool's, there also once the tool has ended; its command line is its own name).
const char kRunOfTheGuard[] =
    "run=$(tr '\\0' '\\n' < \"/proc/$PPID/environ\" | sed -n 's/^QX_TEST_RUN=//p')\n";

const char kWaitingForAnother[] =
    "qx-tools: waiting for another restart of the agent's service to end\n";

// What a restart started beside another left in the tree: its standard output and error and its
// exit status.
struct BesideRun {
    std::string out;
    std::string err;
    std::string status;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Runs the restart `first` on the fixture; its stop runs `firstStopAction`, then starts the
// restarts `others` beside it, each in a session of its own, and ends once each has said it
// waits, or has ended (at most 60 s). Every stop and start adds "<its tool's arguments>: stop
// ended" or "...: start ended" to calls.txt as it ends. The others' runs go to `beside`.
RunResult restartMetByOthers(ProductTree& tree, const std::vector<std::string>& first,
                             const std::string& firstStopAction,
                             const std::vector<std::vector<std::string>>& others,
                             std::vector<BesideRun>& beside) {
    tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    std::string startOthers;
    std::string awaitOthers = "end=$(( $(date +%s) + 60 ))\n";
    for (std::size_t n = 0; n < others.size(); ++n) {
        const std::string files = tree.root() + "/beside-" + std::to_string(n);
        startOthers += "QX_TEST_RUN='" + joined(others[n]) + "' setsid /bin/sh -c '\"$0\" " +
                       "\"$@\" > " + files + ".out 2> " + files + ".err; echo $? > " + files +
                       ".status' " + tree.programToRun(toolPath()) + " " + joined(others[n]) +
                       " &\n";
        awaitOthers += "until grep -q 'waiting for another restart' " + files +
                       ".err 2>/dev/null || [ -f " + files +
                       ".status ] || [ \"$(date +%s)\" -ge $end ]; do sleep 0.01; done\n";
    }
    tree.write("stop-action", std::string(kRunOfTheGuard) + "if [ \"$run\" = '" + joined(first) +
                                  "' ]; then\n" + firstStopAction + "\n" + startOthers +
                                  awaitOthers + "fi\necho \"$run: stop ended\" >> \"$calls\"\n");
    tree.write("start-action",
               std::string(kRunOfTheGuard) + "echo \"$run: start ended\" >> \"$calls\"\n");
    tree.setEnv("QX_TEST_RUN", joined(first));
    const RunResult result = runInSandbox(tree, first, Watchdog::kEndsAtOnce);
    beside.clear();
    for (std::size_t n = 0; n < others.size(); ++n) {
        const std::string files = tree.root() + "/beside-" + std::to_string(n);
        beside.push_back(
            {readFile(files + ".out"), readFile(files + ".err"), readFile(files + ".status")});
    }
    return result;
}

// The restarts calls.txt shows, by their tools' arguments, in order: each a stop, its end, a
// start and its end, one after the other. Empty where the calls are not whole restarts so.
std::vector<std::string> wholeRestarts(const ProductTree& tree) {
    const std::vector<std::string> calls = lines(readFile(tree.root() + "/calls.txt"));
    std::vector<std::string> runs;
    for (std::size_t at = 0; at + 3 < calls.size(); at += 4) {
        const std::string run = calls[at + 1].substr(0, calls[at + 1].find(": "));
        if (calls[at] != "service endpoint-protection stop" ||
            calls[at + 1] != run + ": stop ended" ||
            calls[at + 2] != "service endpoint-protection start" ||
            calls[at + 3] != run + ": start ended") {
            return {};
        }
        runs.push_back(run);
    }
    return calls.size() % 4 == 0 ? runs : std::vector<std::string>{};
}

// Two restarts at once, the second started during the first's stop: it says it waits, and
// stops nothing until the first one's start has ended; it then decides on what the first wrote
// (TRUE, so that FALSE is a change), and both restarts are whole and OK.
TEST(BootTraces, SecondRestartWaitsForTheFirstToEnd) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::string> first = {"--setbootlogs", "TRUE", "--restart"};
    const std::vector<std::string> second = {"--setbootlogs", "FALSE", "--restart"};
    std::vector<BesideRun> beside;
    const RunResult result = restartMetByOthers(tree, first, "", {second}, beside);
    EXPECT_EQ(wholeRestarts(tree), (std::vector<std::string>{joined(first), joined(second)}))
        << readFile(tree.root() + "/calls.txt");
    EXPECT_EQ(result.out, kResultOkText) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0].out, kResultOkText) << beside[0].err;
    EXPECT_EQ(beside[0].err, kWaitingForAnother);
    EXPECT_EQ(beside[0].status, "0\n");
    EXPECT_EQ(json::parse(readFile(tree.dataDir() + "/" + kConfigRelative), nullptr, false),
              hostTracing(kBootFixture, "FALSE"));
}

// Three at once: the two started during the first's stop wait; each restart then runs whole,
// one after the other, in either order (where the third finds TRUE already written, it
// restarts nothing), no write meets another, and the file ends as the last restart wrote it.
TEST(BootTraces, ThreeRestartsAtOnceRunOneAfterTheOther) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::string> first = {"--setbootlogs", "TRUE", "--restart"};
    const std::vector<std::vector<std::string>> others = {{"--setbootlogs", "FALSE", "--restart"},
                                                          {"--restart", "--setbootlogs", "TRUE"}};
    std::vector<BesideRun> beside;
    const RunResult result = restartMetByOthers(tree, first, "", others, beside);
    const std::vector<std::string> runs = wholeRestarts(tree);
    const std::vector<std::vector<std::string>> orders = {
        {joined(first), joined(others[0]), joined(others[1])}, {joined(first), joined(others[0])}};
    EXPECT_NE(std::find(orders.begin(), orders.end(), runs), orders.end())
        << readFile(tree.root() + "/calls.txt");
    EXPECT_EQ(result.out, kResultOkText) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(beside.size(), 2u);
    for (const BesideRun& run : beside) {
        EXPECT_EQ(run.out, kResultOkText) << run.err;
        EXPECT_EQ(run.err.rfind(kWaitingForAnother, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("was replaced while it was written"), std::string::npos) << run.err;
        EXPECT_EQ(run.status, "0\n");
    }
    // The third restarts nothing only where it came second and found its value written.
    EXPECT_EQ(beside[1].err, std::string(kWaitingForAnother) +
                                 (runs.size() == 2 ? "qx-tools: boot traces are already TRUE: "
                                                     "nothing written, the service was not "
                                                     "restarted\n"
                                                   : ""));
    EXPECT_EQ(json::parse(readFile(tree.dataDir() + "/" + kConfigRelative), nullptr, false),
              hostTracing(kBootFixture, runs.size() == 3 ? "TRUE" : "FALSE"));
}

// The tool killed during its stop: its guard still holds the lock, so a restart started then
// waits until the guard's start has ended, and only then stops the service in turn.
TEST(BootTraces, GuardHoldsTheLockForAToolKilledAfterItsStop) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::string> first = {"--setbootlogs", "TRUE", "--restart"};
    const std::vector<std::string> second = {"--restart", "--setbootlogs", "TRUE"};
    // Killed and gone (or a zombie, its descriptors closed) before the second one starts.
    const std::string killTheTool =
        "kill -s KILL \"$tool\"\n"
        "while [ -d \"/proc/$tool\" ] && [ \"$(sed -n 's/^State:[[:space:]]*\\(.\\).*/\\1/p' "
        "\"/proc/$tool/status\" 2>/dev/null)\" != Z ]; do sleep 0.01; done";
    std::vector<BesideRun> beside;
    const RunResult result = restartMetByOthers(tree, first, killTheTool, {second}, beside);
    EXPECT_EQ(wholeRestarts(tree), (std::vector<std::string>{joined(first), joined(second)}))
        << readFile(tree.root() + "/calls.txt");
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
    EXPECT_EQ(result.err, kStartedForAToolGone);
    ASSERT_EQ(beside.size(), 1u);
    EXPECT_EQ(beside[0].out, kResultOkText) << beside[0].err;
    EXPECT_EQ(beside[0].err, kWaitingForAnother);
    EXPECT_EQ(json::parse(readFile(tree.dataDir() + "/" + kConfigRelative), nullptr, false),
              hostTracing(kBootFixture, "TRUE"));
}

// A restart that cannot have the lock stops nothing and says why: held by another process (the
// test) past the wait's bound (1 s in the test build), or ended by a Ctrl-C while it waits, as
// nothing is held back then; a watchdog folder that cannot be opened is said with the folder
// and the system's reason. The tool's standard error goes to a file, which a watcher reads to
// send the row's signal once the tool says it waits.
TEST(BootTraces, RestartThatCannotHaveTheLockStopsNothing) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* name;
        bool held;           // else there is no watchdog folder at all
        bool testBuild;      // with the wait shortened to 1 s
        const char* signal;  // sent once the tool says it waits; "" for none
        int exitCode;
        std::string out;
        std::string err;  // "{}" stands for the watchdog folder
    };
    const Case cases[] = {
        {"held past the bound", true, true, "", 0, kErrorEnabling,
         std::string(kWaitingForAnother) +
             "qx-tools: the agent's service was not stopped: another restart of it still held "
             "the lock on {} after 1 s\n"},
        {"Ctrl-C while waiting", true, false, "INT", 128 + SIGINT, "", kWaitingForAnother},
        {"no watchdog folder", false, false, "", 0, kErrorEnabling,
         "qx-tools: the agent's service was not stopped: {} cannot be opened: No such file or "
         "directory ({})\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        const std::string folder = tree.dataDir() + "/watchdog";
        int holder = -1;
        if (c.held) {
            tree.writeData(kConfigRelative, kBootFixture);
            holder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
        tree.setEnv("QX_TEST_RESTART_LOCK_WAIT", "1");
        const std::string errFile = tree.root() + "/tool-err";
        std::string launch;
        if (*c.signal != '\0') {
            // Until the tool says it waits or has ended (gone, or a zombie), at most 60 s.
            launch = "err='" + errFile + "'\n" +
                     R"sh(waits() { grep -q 'waiting for another restart' "$err" 2>/dev/null; }
ended() {
    case "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$1/status" 2>/dev/null)" in
    ''|Z|X) return 0 ;;
    esac
    return 1
}
tool=$$
( end=$(( $(date +%s) + 60 ))
  until waits || ended "$tool" || [ "$(date +%s)" -ge $end ]; do sleep 0.01; done
  waits && kill -s )sh" +
                     c.signal + " \"$tool\" ) &\n";
        }
        launch += "exec \"$@\" 2> " + errFile + "\n";
        const RunResult result = runInSandbox(
            tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kEndsAtOnce,
            {"/bin/bash", "-c", launch, "bash"}, c.testBuild ? unrestrictedToolPath() : toolPath());
        if (holder >= 0) {
            ::close(holder);
        }
        std::string err = c.err;
        for (std::size_t at = err.find("{}"); at != std::string::npos; at = err.find("{}")) {
            err.replace(at, 2, folder);
        }
        EXPECT_EQ(readFile(errFile), err);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(readFile(tree.root() + "/calls.txt"), "");
        if (c.held) {
            EXPECT_EQ(readFile(tree.dataDir() + "/" + kConfigRelative), kBootFixture);
        }
    }
}

// The hold ends once the start program runs: a start that does not return (an init script
// waiting on something) leaves a tool that Ctrl-C, Ctrl-Z, a hang-up or a kill still end or
// stop at once, while the start goes on in its group of its own. The fake start waits until the
// tool no longer ignores SIGTSTP (its hold is over), sends the signal, then goes on until the
// tool has ended (for at most 20 s) and records which ended first. A tool that held the signal
// until the start returned would wait for the start as the start waits for it.
class SignalDuringTheStart : public RowGroups<2> {};

TEST_P(SignalDuringTheStart, EndsTheToolWhileTheStartGoesOn) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* signal;  // as kill -s names it
        bool toGroup;        // to the tool's whole process group, else to the tool alone
        int exitCode;        // as the job's shell reports it
    };
    const std::vector<Case> cases = {
        {"TERM", false, 128 + SIGTERM},
        {"INT", true, 128 + SIGINT},
        {"HUP", true, 128 + SIGHUP},
        {"TSTP", true, kStoppedJob},
    };
    // @SIGNAL@ and @TARGET@ are the row's. Each wait gives up after 20 s.
    const std::string startAction = R"sh(held() {
    ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$tool/status" 2>/dev/null)
    [ $(( 0x${ignored:-0} & 0x80000 )) -ne 0 ]
}
running() {
    case "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$tool/status" 2>/dev/null)" in
    ''|Z|X) return 1 ;;
    esac
}
end=$(( $(date +%s) + 20 ))
while held && [ "$(date +%s)" -lt $end ]; do sleep 0.01; done
kill -s @SIGNAL@ @TARGET@
end=$(( $(date +%s) + 20 ))
while running && [ "$(date +%s)" -lt $end ]; do sleep 0.1; done
if running; then echo 'the tool waited for the start'; else echo 'start outlived the tool'; fi >> "$calls"
)sh";
    for (const Case& c : rowsOfGroup(cases)) {
        SCOPED_TRACE(std::string(c.signal) + (c.toGroup ? " to the group" : ""));
        ProductTree tree;
        tree.setScenario(kKitWithAThread);
        tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
        std::string action = startAction;
        action.replace(action.find("@SIGNAL@"), 8, c.signal);
        action.replace(action.find("@TARGET@"), 8, c.toGroup ? "-- \"-$tool\"" : "\"$tool\"");
        tree.write("start-action", action);
        const RunResult result = runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"},
                                              Watchdog::kEndsAtOnce, backgroundJobShell());
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")),
                  (std::vector<std::string>{"service endpoint-protection stop",
                                            "service endpoint-protection start",
                                            "start outlived the tool"}));
        EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
                  hostTracing(kBootFixture, "TRUE"));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, SignalDuringTheStart, SignalDuringTheStart::groups());

// A service left stopped is a failure, whether or not the value was written; the log says
// which. In the actions and the lines, @ROOT@ stands for the tree and @CONFIG@ for the
// configuration file.
TEST(BootTraces, FailedStartIsReported) {
    QX_E2E_REQUIRE_ROOT();
    struct StartCase {
        const char* name;
        std::string stopAction;   // shell text run by the fake stop program
        std::string startAction;  // the same for the start program
        std::vector<std::string> calls;
        bool written;  // else the file is left as the stop action made it
        const char* logged;
        std::string err;  // standard error
    };
    const std::vector<std::string> both = {"stop endpoint-protection", "start endpoint-protection"};
    const StartCase cases[] = {
        {"exits 3", "", "exit 3", both, true,
         "The service start program failed: /usr/sbin/start: exited with status 3; boot traces "
         "were written",
         "qx-tools: the agent's service was left stopped: /usr/sbin/start: exited with status "
         "3\n"},
        {"exits 1, nothing written", "printf '{' > '@CONFIG@'", "exit 1", both, false,
         "exited with status 1; boot traces were not written",
         "qx-tools: boot traces were not written: @CONFIG@ is not valid JSON (byte 2)\n"
         "qx-tools: the agent's service was left stopped: /usr/sbin/start: exited with status "
         "1\n"},
        {"ended by a signal", "", "kill -s TERM $$", both, true,
         "The service start program failed: /usr/sbin/start: ended by signal 15; boot traces "
         "were written",
         "qx-tools: the agent's service was left stopped: /usr/sbin/start: ended by signal 15\n"},
        // Found before the stop, then made unrunnable meanwhile (an interpreter that is gone).
        {"cannot be started",
         "printf '#!/qx/no/such/interpreter\\n' > '@ROOT@/bin/start'",
         "",
         {"stop endpoint-protection"},
         true,
         "The service start program cannot be started: /usr/sbin/start: interpreter "
         "/qx/no/such/interpreter: No such file or directory; boot traces were written",
         "qx-tools: the agent's service was left stopped: /usr/sbin/start: interpreter "
         "/qx/no/such/interpreter: No such file or directory\n"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kUpstart}, Watchdog::kEndsAtOnce);
        const auto placed = [&](std::string text) {
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"@ROOT@", tree.root()},
                  {"@CONFIG@", config}}) {
                for (std::size_t at = text.find(from); at != std::string::npos;
                     at = text.find(from, at + to.size())) {
                    text.replace(at, from.size(), to);
                }
            }
            return text;
        };
        tree.write("stop-action", placed(c.stopAction));
        tree.write("start-action", placed(c.startAction));
        const RunResult result = runInSandbox(
            tree, {"--setbootlogs", "TRUE", "--restart", "--file_traces"}, Watchdog::kEndsAtOnce);
        EXPECT_EQ(result.out, kErrorEnabling) << result.err;
        EXPECT_EQ(result.err, placed(c.err));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), c.calls);
        if (c.written) {
            EXPECT_EQ(json::parse(readFile(config), nullptr, false),
                      hostTracing(kBootFixture, "TRUE"));
        } else {
            EXPECT_EQ(readFile(config), "{");
        }
        errorRecord(tree, c.logged, "QX_TOOLS");
    }
}

// The programs come from the system's own folders, whatever the caller's PATH: from cron
// (PATH=/usr/bin:/bin) on a machine with only an init script, "service" in /usr/sbin is
// found; so are upstart's programs with an empty PATH; a caller's folder first on PATH chooses
// nothing. The programs run with the system's
// PATH too.
TEST(BootTraces, ServiceProgramsComeFromTheSystemFolders) {
    QX_E2E_REQUIRE_ROOT();
    struct PathCase {
        const char* name;
        const char* callerPath;  // @ROOT@ stands for the tree
        std::vector<UnitFile> units;
        std::vector<std::string> calls;
        std::vector<std::string> programs;  // each one's path and PATH
    };
    const std::string systemPath = " /usr/sbin:/usr/bin:/sbin:/bin";
    const PathCase cases[] = {
        {"cron, an init script only",
         "/usr/bin:/bin",
         {kSysV},
         {"service endpoint-protection stop", "service endpoint-protection start"},
         {"/usr/sbin/service" + systemPath, "/usr/sbin/service" + systemPath}},
        {"an empty PATH",
         "",
         {kUpstart, kSysV},
         {"stop endpoint-protection", "start endpoint-protection"},
         {"/usr/sbin/stop" + systemPath, "/usr/sbin/start" + systemPath}},
        {"a caller's folder first",
         "@ROOT@/callers:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
         {kEtcSystemd, kSysV},
         {"systemctl stop endpoint-protection", "systemctl start endpoint-protection"},
         {"/usr/sbin/systemctl" + systemPath, "/usr/sbin/systemctl" + systemPath}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        std::string callerPath = c.callerPath;
        if (callerPath.rfind("@ROOT@", 0) == 0) {
            callerPath.replace(0, 6, tree.root());
        }
        for (const char* name : {"systemctl", "service"}) {
            const std::string decoy = tree.write(
                std::string("callers/") + name,
                "#!/bin/sh\necho \"the caller's $0\" >> '" + tree.root() + "/calls.txt'\n");
            ::chmod(decoy.c_str(), 0755);
        }
        tree.setEnv("PATH", callerPath);
        expectBootCase({c.name,
                        {"--setbootlogs", "TRUE", "--restart"},
                        kBootFixture,
                        c.units,
                        Watchdog::kEndsAtOnce,
                        kResultOkText,
                        c.calls,
                        hostTracing(kBootFixture, "TRUE")},
                       tree);
        EXPECT_EQ(lines(readFile(tree.root() + "/programs.txt")), c.programs);
    }
}

// A stop or start program that cannot be started is said at once, on standard error and in the
// log, with its name and the reason: nothing is stopped, nothing written, and the watchdog,
// which would still run, is not waited for. The start program is looked for before the stop:
// a missing one would leave the service stopped.
TEST(BootTraces, ProgramThatCannotStartStopsNothing) {
    QX_E2E_REQUIRE_ROOT();
    using Breaking = std::function<void(const std::string& fake)>;
    const Breaking removed = [](const std::string& fake) { ASSERT_EQ(::unlink(fake.c_str()), 0); };
    struct MissingCase {
        const char* which;  // "stop" or "start"
        Breaking breaking;  // done to the fake at that path
        std::string problem;
    };
    const MissingCase cases[] = {
        {"stop", removed, "stop: not found in /usr/sbin:/usr/bin:/sbin:/bin"},
        {"start", removed, "start: not found in /usr/sbin:/usr/bin:/sbin:/bin"},
        {"stop", [](const std::string& fake) { ASSERT_EQ(::chmod(fake.c_str(), 0644), 0); },
         "/usr/sbin/stop: not executable"},
        {"start",
         [&](const std::string& fake) {
             removed(fake);
             ASSERT_EQ(::mkdir(fake.c_str(), 0755), 0);
         },
         "/usr/sbin/start: not a regular file"},
        {"start",
         [&](const std::string& fake) {
             removed(fake);
             ASSERT_EQ(::symlink(fake.c_str(), fake.c_str()), 0);
         },
         "/usr/sbin/start: Too many levels of symbolic links"},
        // Found, but the kernel could not start it: its "#!" interpreter cannot run. A relative
        // one would be looked up from the working folder, where bin/service stands.
        {"stop",
         [](const std::string& fake) { replaceFirstLine(fake, "#!/qx/no/such/interpreter"); },
         "/usr/sbin/stop: interpreter /qx/no/such/interpreter: No such file or directory"},
        {"start",
         [](const std::string& fake) { replaceFirstLine(fake, "#!/qx/no/such/interpreter -e"); },
         "/usr/sbin/start: interpreter /qx/no/such/interpreter: No such file or directory"},
        {"start", [](const std::string& fake) { replaceFirstLine(fake, "#!bin/service"); },
         "/usr/sbin/start: interpreter bin/service: not an absolute path"},
        // A script saved with Windows line ends: the carriage return is shown, not sent.
        {"stop", [](const std::string& fake) { replaceFirstLine(fake, "#!/bin/sh\r"); },
         "/usr/sbin/stop: interpreter /bin/sh\\r: No such file or directory"},
        // The name ends at the last byte the kernel reads (a blank there, the line end beyond):
        // the kernel looks for that interpreter.
        {"start",
         [](const std::string& fake) {
             replaceFirstLine(fake, "#!/usr/sbin/" + std::string(243, 'm') + " -x");
         },
         "/usr/sbin/start: interpreter /usr/sbin/" + std::string(243, 'm') +
             ": No such file or directory"},
        // An ELF program whose loader is missing exists, yet the kernel cannot start it; nor a
        // script it interprets.
        {"start", [](const std::string& fake) { placeMissingLoaderProgram(fake); },
         "/usr/sbin/start: loader /qx/no/such/ld.so: No such file or directory"},
        {"stop", [](const std::string& fake) { placeMissingLoaderProgram(fake); },
         "/usr/sbin/stop: loader /qx/no/such/ld.so: No such file or directory"},
        {"start",
         [](const std::string& fake) {
             placeMissingLoaderProgram(fake.substr(0, fake.rfind('/')) + "/loaderless");
             replaceFirstLine(fake, "#!/usr/sbin/loaderless");
         },
         "/usr/sbin/start: interpreter /usr/sbin/loaderless: loader /qx/no/such/ld.so: No such "
         "file or directory"},
        // The loader's name comes from the file: shown escaped, as an interpreter's is.
        {"start",
         [](const std::string& fake) {
             ElfImage image;
             image.interpreter = std::string("/qx/ld\r.so\0", 11);
             writeFile(fake, elfImage(image));
         },
         "/usr/sbin/start: loader /qx/ld\\r.so: No such file or directory"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.problem);
        ProductTree tree;
        const std::string config = tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kUpstart, kSysV}, Watchdog::kKeepsRunning);
        c.breaking(tree.root() + "/bin/" + c.which);
        const RunResult result = runInSandbox(
            tree, {"--setbootlogs", "TRUE", "--restart", "--file_traces"}, Watchdog::kKeepsRunning);
        EXPECT_EQ(result.out, kErrorEnabling);
        EXPECT_EQ(result.err, "qx-tools: the agent's service was not stopped: " + c.problem + "\n");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(readFile(tree.root() + "/calls.txt"), "");
        EXPECT_EQ(readFile(config), kBootFixture);
        errorRecord(tree,
                    std::string("The service ") + c.which +
                        " program cannot be started: " + c.problem + "; nothing was stopped",
                    "QX_TOOLS");
        EXPECT_TRUE(linesWith(toolLog(tree), "The watchdog is still running").empty());
    }
}

// Programs the kernel will not run as they are still stop and start the service, with
// upstart's two programs: one without a "#!" line runs as a shell script, as system() runs it;
// one whose interpreter is a script, named with an argument, runs through it. Either way the
// program gets its own path as $0, the system's PATH and no descriptor of the tool's.
TEST(BootTraces, ProgramsTheKernelWillNotRunAsTheyAre) {
    QX_E2E_REQUIRE_ROOT();
    struct KernelCase {
        const char* what;
        const char* stopLine;  // the fake's first line; empty: none
        std::string startLine;
    };
    const KernelCase cases[] = {
        {"stop without #!", "", "#!/bin/sh"},
        {"start without #!", "#!/bin/sh", ""},
        {"interpreter script with an argument", "#!/bin/sh", "#!/usr/sbin/wrapper --checked"},
        // The kernel runs the interpreter whose name a blank at the last byte it reads ends;
        // the argument beyond is not read.
        {"interpreter name ending at the kernel's last byte", "#!/bin/sh",
         "#!/usr/sbin/wrapper-unchecked-" + std::string(227, 'w') + " --checked"},
    };
    const std::string systemPath = " /usr/sbin:/usr/bin:/sbin:/bin";
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        tree.writeData(kConfigRelative, kBootFixture);
        installManagers(tree, {kUpstart, kSysV}, Watchdog::kEndsAtOnce);
        replaceFirstLine(tree.root() + "/bin/stop", c.stopLine);
        replaceFirstLine(tree.root() + "/bin/start", c.startLine);
        // Checks its argument, then runs the script as the shell would.
        const std::string wrapper =
            tree.write("bin/wrapper",
                       "#!/bin/sh\n[ \"$1\" = --checked ] || exit 9\nshift\nexec /bin/sh \"$@\"\n");
        ::chmod(wrapper.c_str(), 0755);
        const std::string unchecked = tree.write("bin/wrapper-unchecked-" + std::string(227, 'w'),
                                                 "#!/bin/sh\nexec /bin/sh \"$@\"\n");
        ::chmod(unchecked.c_str(), 0755);
        const RunResult result = runInSandbox(
            tree, {"--setbootlogs", "TRUE", "--restart", "--file_traces"}, Watchdog::kEndsAtOnce);
        EXPECT_EQ(result.out, kResultOkText);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(
            lines(readFile(tree.root() + "/calls.txt")),
            (std::vector<std::string>{"stop endpoint-protection", "start endpoint-protection"}));
        EXPECT_EQ(json::parse(readFile(tree.root() + "/at-start.cfg"), nullptr, false),
                  hostTracing(kBootFixture, "TRUE"));
        EXPECT_EQ(lines(readFile(tree.root() + "/programs.txt")),
                  (std::vector<std::string>{"/usr/sbin/stop" + systemPath,
                                            "/usr/sbin/start" + systemPath}));
        EXPECT_EQ(inheritedDescriptors(tree), std::vector<std::string>{})
            << readFile(tree.root() + "/descriptors.txt");
    }
}

// The service manager's programs get nothing of the tool's: not its trace log, not what the
// kit holds open.
TEST(BootTraces, StartedProgramsGetNoDescriptorAboveTwo) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    EXPECT_EQ(runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart", "--file_traces"},
                           Watchdog::kEndsAtOnce)
                  .out,
              kResultOkText);
    ASSERT_EQ(lines(readFile(tree.root() + "/calls.txt")).size(), 2u);
    EXPECT_EQ(inheritedDescriptors(tree), std::vector<std::string>{})
        << readFile(tree.root() + "/descriptors.txt");
}

// The file is read only once the service has stopped: a change made meanwhile is kept.
TEST(BootTraces, ChangeMadeWhileStoppedIsKept) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.write("edit-while-stopped", "");
    json expected = hostTracing(kBootFixture, "TRUE");
    expected["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"]["LANG"] = "D";
    expectBootCase({"edited while stopped",
                    {"--setbootlogs", "TRUE", "--restart"},
                    kBootFixture,
                    {kSysV},
                    Watchdog::kEndsAtOnce,
                    kResultOkText,
                    {"service endpoint-protection stop", "service endpoint-protection start"},
                    expected},
                   tree);
}

// A watchdog configuration of the usual services and an array of `numbers` numbers: some 8
// bytes a number as written here (compact), some 17 once saved (indented, a line each).
std::string paddedFixture(int numbers) {
    std::string text = "{\"Padding\": [";
    for (int n = 0; n < numbers; ++n) {
        text += std::to_string(1000000 + n);
        text += n + 1 < numbers ? "," : "],\n";
    }
    return text + kBootFixture.substr(kBootFixture.find('{') + 1);
}

// A read or a save that fails is said with the file and the system's reason, the old file kept
// whole: after the stop with the restart's words, the service started again; memory running
// short before the stop stops nothing. The memory rows make every allocation of 256 KiB or more
// fail, once the process that runs the stop is made or from the start: only the read of the
// configuration (some 1 MB) is that large.
TEST(BootTraces, FailedReadOrSaveIsSaidAndKeepsTheOldFile) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::string> both = {"service endpoint-protection stop",
                                           "service endpoint-protection start"};
    const std::string large = paddedFixture(120000);
    const auto largeAllocationsFail = [](bool fromTheStart) {
        return std::vector<std::string>{
            "/usr/bin/env", std::string("LD_PRELOAD=") + QX_E2E_FAILING_ALLOCATIONS,
            "QX_FAIL_ALLOCATIONS_FROM=1", "QX_FAIL_ALLOCATIONS_OF=262144",
            std::string("QX_FAIL_ALLOCATIONS_FROM_START=") + (fromTheStart ? "1" : "0")};
    };
    const struct {
        BootCase boot;
        bool readOnlyFolder;
        bool preloaded;  // runs only where the allocator can be preloaded over
    } cases[] = {
        {{"read-only folder",
          {"--setbootlogs", "TRUE", "--restart"},
          kBootFixture,
          {kSysV},
          Watchdog::kEndsAtOnce,
          kErrorEnabling,
          both,
          {},
          "qx-tools: boot traces were not written: {} cannot be written: Read-only file system\n"},
         true,
         false},
        {{"read-only folder, no restart",
          {"--setbootlogs", "TRUE"},
          kBootFixture,
          {kSysV},
          Watchdog::kNone,
          kErrorEnabling,
          {},
          {},
          "qx-tools: watchdog configuration not written: {} cannot be written: Read-only file "
          "system\n"},
         true,
         false},
        {{"memory short after the stop",
          {"--setbootlogs", "TRUE", "--restart"},
          large,
          {kSysV},
          Watchdog::kEndsAtOnce,
          kErrorEnabling,
          both,
          {},
          "qx-tools: boot traces were not written: not enough memory\n",
          largeAllocationsFail(false)},
         false,
         true},
        {{"memory short before the stop",
          {"--setbootlogs", "TRUE", "--restart"},
          large,
          {kSysV},
          Watchdog::kEndsAtOnce,
          kErrorEnabling,
          {},
          {},
          "qx-tools: the agent's service was not stopped: not enough memory\n",
          largeAllocationsFail(true)},
         false,
         true},
    };
    for (const auto& c : cases) {
        if (c.preloaded && kAddressSanitizer) {
            continue;  // AddressSanitizer's allocator cannot be preloaded over
        }
        ProductTree tree;
        if (c.readOnlyFolder) {
            tree.bindDirectory("data/watchdog", tree.dataDir() + "/watchdog",
                               ProductTree::Access::ReadOnly);
        }
        expectBootCase(c.boot, tree);
        EXPECT_EQ(folderEntries(tree.dataDir() + "/watchdog"),
                  std::vector<std::string>{"cfgFile.cfg"});
    }
}

// A save that crosses the file-size limit (ulimit -f) fails as one on a full disk does: the old
// file is kept, the service started again and the failure reported; the tool is never ended by
// SIGXFSZ. The programs it starts get SIGXFSZ's default action back, as from a shell: under a
// limit of 0 the fake managers end by it at their first record, so the start is reported as
// ended by that signal; under a limit the configuration (padded to some KiB) crosses midway,
// their records fit and the start ends well.
TEST(BootTraces, SaveThatCrossesTheFileSizeLimitStillStartsTheService) {
    QX_E2E_REQUIRE_ROOT();
    json padded = json::parse(kBootFixture);
    padded["Padding"] = std::string(4096, 'p');
    const std::string fixture = padded.dump(2) + "\n";
    for (const std::size_t room : {std::size_t{0}, std::size_t{2048}}) {
        SCOPED_TRACE(room);
        ProductTree tree;
        const std::string path = tree.writeData(kConfigRelative, fixture);
        installManagers(tree, {kSysV}, Watchdog::kNone);
        const RunResult result =
            runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kNone,
                         {"/usr/bin/prlimit", "--fsize=" + std::to_string(room)});
        EXPECT_EQ(result.out, kErrorEnabling) << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(readFile(path), fixture);
        EXPECT_EQ(folderEntries(tree.dataDir() + "/watchdog"),
                  std::vector<std::string>{"cfgFile.cfg"});
        const std::string calls = readFile(tree.root() + "/calls.txt");
        const std::string notWritten = "qx-tools: boot traces were not written: " + path +
                                       " cannot be written: File too large\n";
        if (room == 0) {
            EXPECT_EQ(calls, "");
            EXPECT_NE(result.err.find(notWritten), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("ended by signal " + std::to_string(SIGXFSZ)),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_EQ(lines(calls),
                      (std::vector<std::string>{"service endpoint-protection stop",
                                                "service endpoint-protection start"}));
            EXPECT_EQ(result.err, notWritten);
        }
    }
}

// A configuration whose save, indented, would be too large to be read back (the agent's own
// file written compact, some 8 MB): the restart stops nothing, since the write after the stop
// could only fail, and says so.
TEST(BootTraces, SaveTooLargeToReadBackStopsNothing) {
    QX_E2E_REQUIRE_ROOT();
    const std::string fixture = paddedFixture(1000000);
    ASSERT_LT(fixture.size(), 8u * 1024 * 1024);
    ProductTree tree;
    const std::string path = tree.dataDir() + "/" + kConfigRelative;
    expectBootCase({"too large to read back",
                    {"--setbootlogs", "TRUE", "--restart"},
                    fixture,
                    {kSysV},
                    Watchdog::kEndsAtOnce,
                    kErrorEnabling,
                    {},
                    {},
                    "qx-tools: the agent's service was not stopped: " + path +
                        " would be too large to read back (more than 8388608 bytes)\n"},
                   tree);
}

TEST(BootTraces, NonRootIsRefused) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string path = tree.writeData(kConfigRelative, kBootFixture);
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((tree.dataDir() + "/watchdog").c_str(), 0777), 0);
    tree.runAsUser(65534, 65534);
    EXPECT_EQ(tree.runTool({"--setbootlogs", "TRUE"}).out,
              invalidParametersText("This command must be launched as admin"));
    EXPECT_EQ(readFile(path), kBootFixture);
}

// A figure of /proc/<pid>/status ("VmSize", say) in KiB, in a status text; -1 when absent.
long statusKib(const std::string& status, const std::string& name) {
    const std::size_t at = status.find(name + ":");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + name.size() + 1));
}

// What standard error ends with when the document could not be printed for want of memory.
const char kOutputCutShort[] = "qx-tools: output not written whole: not enough memory\n";

struct MemoryLimitCase {
    const char* limit;   // prlimit's option: the address space, or the data segment
    const char* figure;  // what that limit counts, as /proc/<pid>/status names it
};

void PrintTo(const MemoryLimitCase& c, std::ostream* out) { *out << c.limit; }

class RestartUnderMemoryLimit : public testing::TestWithParam<MemoryLimitCase> {};

// Whatever runs short between the stop and the start, the start runs. A first run without a
// limit measures what the tool holds when the stop runs and what it takes at most until the
// start; then the limit is stepped across that span, so that loading, changing or saving the
// large configuration runs short in some rows and not in others. In every row the start follows
// the stop, or nothing is stopped at all; the file is either as it was or written whole; OK only
// when it was written. The same work is done before the stop, so that memory runs short there:
// the span must hold rows refused before the stop, said, and rows restarted, and never a restart
// for nothing (stopped, then short of memory for the write).
TEST_P(RestartUnderMemoryLimit, StartFollowsEveryStop) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        GTEST_SKIP() << "a memory limit leaves AddressSanitizer no room to start";
    }
    const MemoryLimitCase& c = GetParam();
    // Some 3.6 MB, whose save is some 7.7 MB, under the read bound (a larger one would be
    // refused before the write). Loading it takes tens of MB.
    const std::string fixture = paddedFixture(450000);
    ASSERT_LT(json::parse(fixture).dump(4).size(), 8u * 1024 * 1024);
    ProductTree tree;
    const std::string config = tree.writeData(kConfigRelative, fixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    for (const char* which : {"stop", "start"}) {
        tree.write(std::string(which) + "-action", std::string("cat /proc/$tool/status > '") +
                                                       tree.root() + "/at-" + which + ".status'\n");
    }
    const std::vector<std::string> args = {"--setbootlogs", "TRUE", "--restart"};
    const std::vector<std::string> both = {"service endpoint-protection stop",
                                           "service endpoint-protection start"};
    const RunResult unlimited = runInSandbox(tree, args, Watchdog::kEndsAtOnce);
    ASSERT_EQ(unlimited.out, kResultOkText) << unlimited.err;
    ASSERT_EQ(lines(readFile(tree.root() + "/calls.txt")), both);
    const std::string written = readFile(config);
    ASSERT_EQ(json::parse(written)["ProtectionSettings"]["WatchdogService"]["Services"][1]
                                  ["Enviroment"]["TORVO_TRACING_ENABLED"],
              "TRUE");
    const std::string atStop = readFile(tree.root() + "/at-stop.status");
    const long held = statusKib(atStop, c.figure);
    const long taken = statusKib(readFile(tree.root() + "/at-start.status"), "VmPeak") -
                       statusKib(atStop, "VmSize");
    ASSERT_GT(held, 0) << atStop;
    ASSERT_GT(taken, 0);
    constexpr long kRows = 30;
    const long step = std::max(1024L, (taken + 4096) / kRows);
    int refusedBeforeTheStop = 0;
    int shortAfterTheStop = 0;
    int restarted = 0;
    for (long kib = held; kib <= held + taken + 4096; kib += step) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        tree.writeData(kConfigRelative, fixture);
        std::remove((tree.root() + "/calls.txt").c_str());
        const RunResult result = runInSandbox(
            tree, args, Watchdog::kEndsAtOnce,
            {"/usr/bin/prlimit", std::string(c.limit) + "=" + std::to_string(kib * 1024), "--"});
        const std::vector<std::string> calls = lines(readFile(tree.root() + "/calls.txt"));
        EXPECT_TRUE(calls.empty() || calls == both) << testing::PrintToString(calls) << "\n"
                                                    << result.err;
        EXPECT_EQ(result.signal, 0);
        const std::string after = readFile(config);
        EXPECT_TRUE(after == fixture || after == written) << "a file neither old nor whole";
        const bool changed = after == written;
        if (result.exitCode == 0) {
            EXPECT_EQ(result.out, changed ? kResultOkText : kErrorEnabling) << result.err;
        } else {
            // The document itself could not be printed.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(lastToolLine(result.err), kOutputCutShort) << result.err;
        }
        if (calls == both) {
            ++(changed ? restarted : shortAfterTheStop);
        } else if (result.err ==
                   "qx-tools: the agent's service was not stopped: not enough memory\n") {
            ++refusedBeforeTheStop;
        }
    }
    EXPECT_GT(refusedBeforeTheStop, 0);
    EXPECT_GT(restarted, 0);
    EXPECT_EQ(shortAfterTheStop, 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, RestartUnderMemoryLimit,
                         testing::Values(MemoryLimitCase{"--as", "VmSize"},
                                         MemoryLimitCase{"--data", "VmData"}),
                         [](const testing::TestParamInfo<MemoryLimitCase>& info) {
                             return std::string(info.param.limit + 2);
                         });

struct SteppedLimitCase {
    const char* limit;  // prlimit's option
    long fromMib;       // the lowest limit, at which the restart stops nothing
    long toMib;         // the highest, well above where it first works
    long stepMib;
};

void PrintTo(const SteppedLimitCase& c, std::ostream* out) { *out << c.limit; }

class RestartUnderSteppedLimit : public testing::TestWithParam<SteppedLimitCase> {};

// How a run under a limit ended.
enum class LimitOutcome {
    kNotStarted,  // the system's loader could not map the tool, or memory ran out before the
                  // command: only below every limit the restart was refused or made under
    kRefused,     // nothing stopped, and said
    kRestarted,   // the file written, then the one start after the stop
    kWrong,
};

// What a run of --setbootlogs TRUE --restart did, from its output, the fake managers' calls, the
// file after it (`after`) and the file the start found; `fixture` is the file before, `written`
// the one a run without a limit wrote.
LimitOutcome limitOutcome(const RunResult& result, const std::vector<std::string>& calls,
                          const std::string& after, const std::string& atStart,
                          const std::string& fixture, const std::string& written) {
    if (result.signal != 0) {
        return LimitOutcome::kWrong;
    }
    const std::vector<std::string> both = {"service endpoint-protection stop",
                                           "service endpoint-protection start"};
    if (calls.empty() && after == fixture) {
        if (result.exitCode == 127 && result.out.empty() &&
            result.err.find(": error while loading shared libraries: ") != std::string::npos) {
            return LimitOutcome::kNotStarted;
        }
        if (result.exitCode == 1 && result.err == kOutputCutShort) {
            return LimitOutcome::kNotStarted;
        }
        // Where the kit could not load, its line comes before the document.
        if (result.exitCode == 0 && result.out.size() >= kErrorEnabling.size() &&
            result.out.compare(result.out.size() - kErrorEnabling.size(), std::string::npos,
                               kErrorEnabling) == 0 &&
            result.err == "qx-tools: the agent's service was not stopped: not enough memory\n") {
            return LimitOutcome::kRefused;
        }
    }
    if (result.exitCode == 0 && calls == both && after == written && atStart == written &&
        result.out == kResultOkText && result.err.empty()) {
        return LimitOutcome::kRestarted;
    }
    return LimitOutcome::kWrong;
}

const char* outcomeName(LimitOutcome outcome) {
    switch (outcome) {
        case LimitOutcome::kNotStarted:
            return "not started";
        case LimitOutcome::kRefused:
            return "nothing stopped";
        case LimitOutcome::kRestarted:
            return "restarted";
        default:
            return "wrong";
    }
}

// A configuration of some 1 MB under address-space and data limits stepped from where the
// restart stops nothing to well above where it first works, then the limit where it first
// works sought to 32 KiB between the steps. At each limit, either nothing is stopped and that is
// said, the old file kept byte for byte; or the file is written before the one start that
// follows the stop. Never a stop followed by a start around nothing: the work after the stop
// must fit wherever the check before it passed, also at the first limit where it passes. And a
// limit that worked works at every higher one: the tool's own reserve for unwinding, taken only
// once it fits, must not take the room the restart needs.
TEST_P(RestartUnderSteppedLimit, StopsOnlyWhatItCanFinish) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        GTEST_SKIP() << "a memory limit leaves AddressSanitizer no room to start";
    }
    const SteppedLimitCase& c = GetParam();
    const std::string fixture = paddedFixture(120000);
    ProductTree tree;
    const std::string config = tree.writeData(kConfigRelative, fixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    const std::vector<std::string> args = {"--setbootlogs", "TRUE", "--restart"};
    const RunResult unlimited = runInSandbox(tree, args, Watchdog::kEndsAtOnce);
    ASSERT_EQ(unlimited.out, kResultOkText) << unlimited.err;
    const std::string written = readFile(config);
    ASSERT_NE(written, fixture);
    std::string table;  // every limit's outcome, shown with any failure
    const auto runUnder = [&](long kib) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        tree.writeData(kConfigRelative, fixture);
        for (const char* file : {"/calls.txt", "/at-start.cfg"}) {
            std::remove((tree.root() + file).c_str());
        }
        const RunResult result = runInSandbox(
            tree, args, Watchdog::kEndsAtOnce,
            {"/usr/bin/prlimit", std::string(c.limit) + "=" + std::to_string(kib << 10), "--"});
        const std::vector<std::string> calls = lines(readFile(tree.root() + "/calls.txt"));
        const LimitOutcome outcome =
            limitOutcome(result, calls, readFile(config), readFile(tree.root() + "/at-start.cfg"),
                         fixture, written);
        table += std::to_string(kib) + " KiB: " + outcomeName(outcome) + "\n";
        EXPECT_NE(outcome, LimitOutcome::kWrong)
            << "status " << result.exitCode << ", signal " << result.signal << "\n"
            << result.out << result.err << testing::PrintToString(calls);
        return outcome;
    };
    std::map<LimitOutcome, int> seen;
    long refusedUpTo = 0;  // the highest limit refused, in KiB
    long restartedFrom = 0;
    for (long kib = c.fromMib << 10; kib <= c.toMib << 10; kib += c.stepMib << 10) {
        const LimitOutcome outcome = runUnder(kib);
        EXPECT_FALSE(outcome == LimitOutcome::kNotStarted &&
                     seen.size() != seen.count(LimitOutcome::kNotStarted))
            << kib << " KiB: not started above a limit it started under";
        EXPECT_FALSE(restartedFrom != 0 && outcome != LimitOutcome::kRestarted)
            << "restarted from " << restartedFrom << " KiB on, not at " << kib;
        if (outcome == LimitOutcome::kRestarted && restartedFrom == 0) {
            restartedFrom = kib;
        } else if (outcome == LimitOutcome::kRefused) {
            refusedUpTo = kib;
        }
        ++seen[outcome];
    }
    // The steps reach both sides of the limit where the restart first fits.
    ASSERT_GT(seen[LimitOutcome::kRefused], 0) << table;
    ASSERT_GT(seen[LimitOutcome::kRestarted], 0) << table;
    for (long low = refusedUpTo, high = restartedFrom; high - low > 32;) {
        const long middle = (low + high) / 2;
        const LimitOutcome outcome = runUnder(middle);
        EXPECT_TRUE(outcome == LimitOutcome::kRefused || outcome == LimitOutcome::kRestarted)
            << middle << " KiB: between a limit refused and one restarted";
        (outcome == LimitOutcome::kRefused ? low : high) = middle;
    }
    EXPECT_FALSE(HasFailure()) << "outcome by limit:\n" << table;
}

INSTANTIATE_TEST_SUITE_P(Limits, RestartUnderSteppedLimit,
                         testing::Values(SteppedLimitCase{"--as", 14, 60, 2},
                                         SteppedLimitCase{"--data", 6, 40, 2}),
                         [](const testing::TestParamInfo<SteppedLimitCase>& info) {
                             return std::string(info.param.limit + 2);
                         });

// Runs the tool of a restart with the test preload that makes its allocations fail from the
// `failFrom`th after it started its first program on (0: none fails); the number it counted
// by the start goes to `counted`.
RunResult runWithFailingAllocations(const ProductTree& tree, long failFrom,
                                    const std::string& counted) {
    return runInSandbox(tree, {"--setbootlogs", "TRUE", "--restart"}, Watchdog::kEndsAtOnce,
                        {"/usr/bin/env", std::string("LD_PRELOAD=") + QX_E2E_FAILING_ALLOCATIONS,
                         "QX_FAIL_ALLOCATIONS_FROM=" + std::to_string(failFrom),
                         "QX_ALLOCATIONS_COUNTED=" + counted});
}

class AllocationsFailingAfterTheStop : public RowGroups<8> {};

// Memory running out at any moment between the stop and the start, and for good: a first run
// counts the allocations the tool makes from the start of its stop program to that of its start
// program; then each row makes the Nth of them fail, and every one after it, for every N up to
// a few past the start. Reading, changing and saving the file, the wait for the watchdog, the
// trace and standard-error lines each meet it. The start needs no memory: in every row it
// follows the stop, the file is as it was or written whole, and the tool ends with the error
// document or says its output was not written whole; never an abort.
TEST_P(AllocationsFailingAfterTheStop, NeverKeepTheStartFromRunning) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's allocator cannot be preloaded over";
    }
    ProductTree tree;
    const std::string config = tree.writeData(kConfigRelative, kBootFixture);
    installManagers(tree, {kSysV}, Watchdog::kEndsAtOnce);
    const std::string counted = tree.root() + "/counted";
    const std::vector<std::string> both = {"service endpoint-protection stop",
                                           "service endpoint-protection start"};
    const RunResult unlimited = runWithFailingAllocations(tree, 0, counted);
    ASSERT_EQ(unlimited.out, kResultOkText) << unlimited.err;
    ASSERT_EQ(lines(readFile(tree.root() + "/calls.txt")), both);
    const long total = std::stol(readFile(counted));
    ASSERT_GT(total, 10);
    std::vector<long> table;
    for (long failFrom = 1; failFrom <= total + 3; ++failFrom) {
        table.push_back(failFrom);
    }
    const json written = hostTracing(kBootFixture, "TRUE");
    for (const long failFrom : rowsOfGroup(table)) {
        SCOPED_TRACE("allocation " + std::to_string(failFrom) + " of " + std::to_string(total));
        tree.writeData(kConfigRelative, kBootFixture);
        std::remove((tree.root() + "/calls.txt").c_str());
        const RunResult result = runWithFailingAllocations(tree, failFrom, counted);
        EXPECT_EQ(lines(readFile(tree.root() + "/calls.txt")), both) << result.err;
        EXPECT_EQ(result.signal, 0) << result.err;
        const std::string after = readFile(config);
        const bool changed = after != kBootFixture;
        if (changed) {
            EXPECT_EQ(json::parse(after, nullptr, false), written);
        }
        if (result.exitCode == 0) {
            // A start that ran well, with the file written or not.
            EXPECT_EQ(result.out, changed ? kResultOkText : kErrorEnabling) << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(lastToolLine(result.err), kOutputCutShort) << result.err;
        }
        for (const std::string& line : lines(result.err)) {
            EXPECT_EQ(line.rfind("qx-tools: ", 0), 0u) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, AllocationsFailingAfterTheStop,
                         AllocationsFailingAfterTheStop::groups());

}  // namespace
}  // namespace qx::test::e2e
