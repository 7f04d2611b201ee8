// End-to-end cases of the front end: help and version texts byte for byte, the refusal texts
// of the families this build refuses, chain order, and one kit initialisation and release per
// invocation, as the stand-in's journal records them.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "testsupport/access_acl.h"
#include "testsupport/sanitizers.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

std::string expectedHelp(const std::string& name) {
    std::string text = readFile(std::string(QX_CLI_EXPECTED_DIR) + "/" + name);
    const std::string placeholder = "@PROGRAM@";
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), toolPath());
    }
    return text;
}

struct OutputCase {
    std::vector<std::string> args;
    std::string expected;
};

void expectOutputs(const std::vector<OutputCase>& cases) {
    ProductTree tree;
    for (const OutputCase& c : cases) {
        const RunResult result = tree.runTool(c.args);
        const std::string line = c.args.empty() ? "(no arguments)" : c.args.front();
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        EXPECT_EQ(result.err, "") << line;
    }
}

TEST(FrontEnd, HelpTextByteForByte) {
    QX_E2E_REQUIRE_ROOT();
    expectOutputs({
        {{"--help"}, expectedHelp("help.txt")},
        {{"--h"}, expectedHelp("help.txt")},
        {{}, expectedHelp("help.txt")},
        {{"--nosuchoption"}, expectedHelp("help.txt")},
        {{"--version", "--help"}, expectedHelp("help.txt")},
        {{"--help", "--filter", "REPORT"}, expectedHelp("help_report.txt")},
        {{"--filter", "debugtraces", "--h"}, expectedHelp("help_debugtraces.txt")},
        {{"--help", "--filter", "--setlog"}, expectedHelp("help_setlog.txt")},
        {{"--filter", "nosuchcommandword"}, expectedHelp("help_nomatch.txt")},
    });
}

TEST(FrontEnd, VersionLineByteForByte) {
    QX_E2E_REQUIRE_ROOT();
    expectOutputs({
        {{"--version"}, kVersionText},
        {{"--memory_mapping_output", "--version"}, kVersionText},
    });
}

TEST(FrontEnd, RefusedFamiliesPrintTheirRefusal) {
    QX_E2E_REQUIRE_ROOT();
    const std::string notAllowed = invalidParametersText("Command is not allowed");
    const std::string invalid = invalidParametersText("Invalid input params.");
    expectOutputs({
        {{"--productcfg", "--masterid", "--get"}, invalid},
        {{"--productcfg"}, invalid},
        {{"--whitemark", "--change", "--id", "7", "--file", "/tmp/x"}, notAllowed},
        {{"--whitemark"}, invalid},
        {{"--vpn", "--login", "--user", "u", "--pass", "p"}, notAllowed},
        {{"--vpn"}, invalid},
        {{"--urlfiltering", "--protection", "--set", "TRUE"}, notAllowed},
        {{"--urlfiltering"}, invalid},
        {{"--talveraevents", "--enabledumpfiles"}, notAllowed},
        {{"--talveraevents"}, invalid},
        {{"--userinterface", "--enabled", "--get"}, notAllowed},
        {{"--userinterface", "--debugtraces"}, invalid},
    });
}

TEST(FrontEnd, FirstRowInChainOrderWinsWhereverItStands) {
    QX_E2E_REQUIRE_ROOT();
    expectOutputs({
        {{"--version", "--vpn", "--getstatus"}, invalidParametersText("Command is not allowed")},
        {{"--userinterface", "--enabled", "--urlfiltering"},
         invalidParametersText("Invalid input params.")},
        // a refused granted option counts as absent
        {{"--scan", "--type", "full", "--version"}, kVersionText},
        {{"--wait", "5", "--version"}, kVersionText},
    });
}

int countCalls(const ProductTree& tree, const std::string& call) {
    return static_cast<int>(tree.journalCalls(call).size());
}

TEST(FrontEnd, KitInitialisedAndReleasedOnceOnEveryPath) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::vector<std::vector<std::string>> lines = {
        {"--version"}, {"--help"}, {}, {"--vpn", "--stop"}, {"--productcfg"}};
    for (const auto& args : lines) {
        tree.clearJournal();
        const RunResult result = tree.runTool(args);
        EXPECT_EQ(result.exitCode, 0);
        const std::vector<json> journal = tree.journal();
        ASSERT_EQ(journal.size(), 2u) << tree.journalText();
        EXPECT_EQ(journal.front()["call"], "DoInitialize");
        EXPECT_EQ(journal.front()["rc"], 0);
        EXPECT_EQ(journal.front()["tokenValid"], true);
        EXPECT_EQ(journal.back()["call"], "DoUnitialize");
    }

    const json params = tree.journalCalls("DoInitialize").at(0)["params"];
    EXPECT_EQ(params["CLIENT"], "Quillgate_Tools");
    EXPECT_EQ(params["FILE_TRACING_PATH"], tree.dataDir() + "/log/qx-tool-support.log");
    EXPECT_EQ(params["TRACING_EXCLUDED_AREAS"], (json{{"TYXXIPC_AREA_CLIENT", 6},
                                                      {"TYXXIPC_AREA_SERVER", 6},
                                                      {"VRGP_FUNC_INOUT_AREA", 6},
                                                      {"VRGP_SYNC_AREA", 6}}));
    EXPECT_FALSE(params.contains("TRACING_AREAS"));
    EXPECT_EQ(tree.journalText().find(tree.callerKey()), std::string::npos);
}

TEST(FrontEnd, MissingKitLibraryStillAnswers) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.removeKit();
    const RunResult result = tree.runTool({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out.rfind("Error cargar qxdk: ", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(kVersionText), std::string::npos);
    EXPECT_EQ(tree.journalText(), "");
}

TEST(FrontEnd, FailingInitialisationIsNotUninitialised) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.setScenario({{"initialize", {{"rc", 1}}}});
    const RunResult result = tree.runTool({"--version"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(countCalls(tree, "DoInitialize"), 1);
    EXPECT_EQ(countCalls(tree, "DoUnitialize"), 0);
}

TEST(FrontEnd, MissingCallerKeyLoadsButDoesNotInitialise) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeSettings("KIT_DEFAULT_CLIENT_KEY=" + tree.defaultClientKey() + "\n");
    const RunResult result = tree.runTool({"--version"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(countCalls(tree, "DoInitialize"), 0);
    EXPECT_EQ(countCalls(tree, "DoUnitialize"), 0);
}

// Names in a folder that begin with the prefix.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::string(entry->d_name).rfind(prefix, 0) == 0) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(FrontEnd, MemoryMapIsWrittenWhenAFolderIsGiven) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = tree.dataDir() + "/maps";
    tree.writeData("maps/.keep", "");
    // A quote in the value is an ordinary file-name character, never shell syntax.
    const RunResult result =
        tree.runTool({"--version", "--memory_mapping_output", folder + "/it's-"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> dumps = filesStartingWith(folder, "it's-qx-tool-support_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(readFile(folder + "/" + dumps[0]).find("qx-tools"), std::string::npos);
}

// In a PID namespace of its own whose /proc is still the parent's, the tool's process id
// names another process there (1, the parent namespace's init): the dump is still the tool's.
TEST(FrontEnd, MemoryMapIsTheToolsOwnInAnotherPidNamespace) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = tree.dataDir() + "/maps";
    tree.writeData("maps/.keep", "");
    const std::string program = tree.programToRun(toolPath());
    const RunResult result = tree.run(
        "/usr/bin/unshare",
        {"--pid", "--fork", "--", program, "--version", "--memory_mapping_output", folder + "/"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> dumps = filesStartingWith(folder, "qx-tool-support_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0], "qx-tool-support_1");
    const std::string map = readFile(folder + "/" + dumps[0]);
    EXPECT_NE(map.find(program), std::string::npos) << map.substr(0, 2000);
}

TEST(FrontEnd, FileTracesGoToTheToolLog) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    EXPECT_EQ(tree.runTool({"--version"}).out, kVersionText);
    EXPECT_EQ(toolLog(tree), "");

    EXPECT_EQ(tree.runTool({"--version", "--file_traces"}).out, kVersionText);
    const std::string log = toolLog(tree);
    // The process's entry and exit records name main and its file as their origin.
    for (const char* message : {"Before process function", "Exit from main"}) {
        const std::vector<std::string> lines = linesWith(log, message);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_NE(lines[0].find(std::string("[main] ") + message + " (main.cpp:"),
                  std::string::npos)
            << lines[0];
    }
}

// The logging library is loaded only for a command line that asks for traces: the tool's own
// memory map shows it with --file_traces and not without.
TEST(FrontEnd, LoggingLibraryIsLoadedOnlyForTraces) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeData("maps/.keep", "");
    const std::string folder = tree.dataDir() + "/maps";
    EXPECT_EQ(tree.runTool({"--version", "--memory_mapping_output", folder + "/plain-"}).out,
              kVersionText);
    EXPECT_EQ(
        tree.runTool({"--version", "--file_traces", "--memory_mapping_output", folder + "/traced-"})
            .out,
        kVersionText);
    const std::vector<std::string> plain = filesStartingWith(folder, "plain-");
    const std::vector<std::string> traced = filesStartingWith(folder, "traced-");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(traced.size(), 1u);
    const std::string plainMap = readFile(folder + "/" + plain[0]);
    const std::string tracedMap = readFile(folder + "/" + traced[0]);
    EXPECT_NE(plainMap.find("qx-tools"), std::string::npos);
    EXPECT_EQ(plainMap.find("log4cplus"), std::string::npos) << plainMap;
    EXPECT_EQ(plainMap.find("libqx-tools-trace"), std::string::npos) << plainMap;
    EXPECT_NE(tracedMap.find("log4cplus"), std::string::npos) << tracedMap;
}

// The trace module is taken from the tool's own folder only, and only when nobody else can
// change it; without it the command runs as usual, with its document alone on standard output.
TEST(FrontEnd, TraceModuleComesFromBesideTheToolOnly) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string tool = tree.root() + "/bin/qx-tools";
    writeFile(tool, readFile(toolPath()));
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const std::string moduleBytes =
        readFile(toolPath().substr(0, toolPath().rfind('/')) + "/libqx-tools-trace.so");
    ASSERT_FALSE(moduleBytes.empty());
    // A module in the working directory (the tree's root) is never used.
    writeFile(tree.root() + "/libqx-tools-trace.so", moduleBytes);

    const std::string besideTool = tree.root() + "/bin/libqx-tools-trace.so";
    struct Case {
        const char* what;
        mode_t moduleMode;  // 0: no module beside the tool
        bool traced;
        mode_t folderMode = 0755;  // of the tool's folder
    } const cases[] = {
        {"no module beside the tool", 0, false},
        {"module writable by others", 0646, false},
        // Where the loader looks for what the module needs.
        {"the tool's folder everyone's with the sticky bit", 0644, false, 01777},
        {"sound module", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod((tree.root() + "/bin").c_str(), c.folderMode), 0);
        if (c.moduleMode != 0) {
            writeFile(besideTool, moduleBytes);
            ASSERT_EQ(::chmod(besideTool.c_str(), c.moduleMode), 0);
        }
        const RunResult result = tree.run(tool, {"--version", "--file_traces"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, kVersionText);
        EXPECT_EQ(toolLog(tree).empty(), !c.traced) << toolLog(tree);
        EXPECT_EQ(result.err.find("qx-tools: traces are off: ") != std::string::npos, !c.traced)
            << result.err;
    }
}

// A dump the tool may not write is told in one line on standard error and in the trace log,
// and the command's output stays alone on standard output.
TEST(FrontEnd, RefusedMemoryMapIsToldAndTraced) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string prefix = tree.dataDir() + "/missing-folder/";
    const RunResult result =
        tree.runTool({"--version", "--file_traces", "--memory_mapping_output", prefix});
    EXPECT_EQ(result.out, kVersionText);
    const std::vector<std::string> told = linesWith(result.err, "");
    ASSERT_EQ(told.size(), 1u) << result.err;
    EXPECT_EQ(told[0].rfind("qx-tools: memory map not written: " + prefix + "qx-tool-support_", 0),
              0u)
        << told[0];
    EXPECT_NE(told[0].find(" cannot be opened: "), std::string::npos) << told[0];
    const std::vector<std::string> lines = linesWith(toolLog(tree), "Memory map not written: ");
    ASSERT_EQ(lines.size(), 1u) << toolLog(tree);
    EXPECT_NE(lines[0].find(prefix + "qx-tool-support_"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("cannot be opened"), std::string::npos) << lines[0];
}

// Messages name paths from deploy.conf, the executable's folder and the command line: a
// carriage return or a terminal's control sequence there is written escaped, as in the trace
// log, never raw to the terminal.
TEST(FrontEnd, MessagesEscapeControlBytesFromFilesAndPaths) {
    QX_E2E_REQUIRE_ROOT();
    // deploy.conf saved with CR-LF line ends: the carriage return is part of INSTALL_DIR.
    {
        ProductTree tree;
        tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\r\nDATA_DIR=" + tree.dataDir() +
                             "\r\n");
        const RunResult result = tree.runTool({"--version"});
        EXPECT_EQ(result.out, "Error cargar qxdk: " + tree.installDir() +
                                  "\\r/lib/libqxdk.so: cannot open shared object file: No such "
                                  "file or directory\n" +
                                  kVersionText);
        EXPECT_EQ(result.err, "");
    }
    // The tool in a folder whose name sets the terminal's title, with no module beside it; the
    // same folder in a memory-map prefix that cannot be written.
    ProductTree tree;
    const std::string folder = tree.root() + "/bin\x1b]0;owned\a";
    const std::string shownFolder = tree.root() + "/bin\\x1b]0;owned\\x07";
    const std::string tool = folder + "/qx-tools";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    writeFile(tool, readFile(toolPath()));
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    const RunResult result = tree.run(
        tool, {"--version", "--console_traces", "--memory_mapping_output", folder + "/missing/"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.err.rfind("qx-tools: traces are off: " + shownFolder +
                                   "/libqx-tools-trace.so: cannot open shared object file: No "
                                   "such file or directory\n",
                               0),
              0u)
        << result.err;
    const std::vector<std::string> told = linesWith(result.err, "memory map not written");
    ASSERT_EQ(told.size(), 1u) << result.err;
    EXPECT_EQ(
        told[0].rfind(
            "qx-tools: memory map not written: " + shownFolder + "/missing/qx-tool-support_", 0),
        0u)
        << told[0];
}

// Without /proc (a chroot, a minimal container) the executable's folder is unknown: the tool
// runs without traces and says why in the form of every other reason, <path>: <reason>.
TEST(FrontEnd, TracesOffWithoutProcSayWhichPathCannotBeRead) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        // The sanitizers' runtime reads its options and the leak check's threads from /proc.
        GTEST_SKIP() << "a sanitized tool cannot run without /proc";
    }
    ProductTree tree;
    const RunResult result =
        tree.run("/bin/sh", {"-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
                             tree.programToRun(toolPath()), "--version", "--console_traces"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.err, "qx-tools: traces are off: /proc/self/exe: cannot be read\n");
}

// A reader that left before the tool wrote (qx-tools --status | true) neither kills the tool
// nor keeps it from releasing the kit.
TEST(FrontEnd, ClosedStandardOutputStillEndsCleanly) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--status"}, {"--help"}}) {
        SCOPED_TRACE(args.front());
        tree.clearJournal();
        const RunResult result = tree.runWithClosedOutput(toolPath(), args);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(countCalls(tree, "DoInitialize"), 1);
        EXPECT_EQ(countCalls(tree, "DoUnitialize"), 1) << tree.journalText();
    }
}

// Why the kit was left unready is logged once at ERROR, with the load error code, and never
// with a key.
TEST(FrontEnd, KitLeftUnreadyIsLoggedOnceWithTheReason) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* what;
        void (*breakIt)(ProductTree& tree);
        std::string expected;  // empty: the kit is ready and nothing is logged
    } const cases[] = {
        {"healthy", [](ProductTree&) {}, ""},
        {"DoInitialize refuses",
         [](ProductTree& tree) {
             tree.setScenario({{"initialize", {{"rc", 1}}}});
         },
         "(load error 0): DoInitialize answered 1"},
        {"no kit library", [](ProductTree& tree) { tree.removeKit(); }, "(load error 1): "},
        {"kit without DoInitialize",
         [](ProductTree& tree) { tree.installKit(simLibraryPath("DoInitialize")); },
         "(load error 6): the library lacks DoInitialize"},
        {"settings writable by the group",
         [](ProductTree& tree) {
             ASSERT_EQ(::chmod((tree.etcDir() + "/qx-tools.conf").c_str(), 0620), 0);
         },
         "(load error 0): Settings file " + std::string(kProductEtc) +
             "/qx-tools.conf is writable by group or others"},
        {"settings readable by others",
         [](ProductTree& tree) {
             ASSERT_EQ(::chmod((tree.etcDir() + "/qx-tools.conf").c_str(), 0644), 0);
         },
         "(load error 0): Settings file " + std::string(kProductEtc) +
             "/qx-tools.conf is readable by others"},
        {"settings readable by a user its access ACL names",
         [](ProductTree& tree) {
             ASSERT_TRUE(addAccessAcl(tree.etcDir() + "/qx-tools.conf", "u:1001:r"));
         },
         "(load error 0): Settings file " + std::string(kProductEtc) +
             "/qx-tools.conf is readable by another user or group through its access ACL"},
        {"settings too large",
         [](ProductTree& tree) {
             tree.writeSettings("KIT_CALLER_KEY=" + tree.callerKey() + "\n# " +
                                std::string(70000, 'x') + "\n");
         },
         "(load error 0): Settings file " + std::string(kProductEtc) +
             "/qx-tools.conf is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        c.breakIt(tree);
        const RunResult result = tree.runTool({"--version", "--file_traces"});
        EXPECT_EQ(result.exitCode, 0);
        const std::string log = toolLog(tree);
        const std::vector<std::string> lines = linesWith(log, "The command kit is not ready");
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty()) << log;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_NE(lines[0].find(" ERROR "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
        EXPECT_EQ(log.find(tree.callerKey()), std::string::npos);
        EXPECT_EQ(log.find(tree.defaultClientKey()), std::string::npos);
    }
}

// Configuration files are read only when they are regular files: a FIFO in their place would
// block even --version, a link to /dev/zero would be read without end.
TEST(FrontEnd, ConfigurationFilesThatAreNoFilesNeitherHangNorGrow) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* file;
        std::string expected;
    } const cases[] = {
        {"deploy.conf",
         "Error cargar qxdk: the installation directory is unknown\n" + kVersionText},
        {"qx-tools.conf", kVersionText},
    };
    for (const Case& c : cases) {
        for (const bool fifo : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (fifo ? " as a FIFO" : " linked to /dev/zero"));
            ProductTree tree;
            const std::string path = tree.etcDir() + "/" + c.file;
            ASSERT_EQ(::unlink(path.c_str()), 0);
            ASSERT_EQ(fifo ? ::mkfifo(path.c_str(), 0600) : ::symlink("/dev/zero", path.c_str()),
                      0);
            const RunResult result = tree.runTool({"--version"});
            EXPECT_EQ(result.out, c.expected);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(countCalls(tree, "DoInitialize"), 0);
        }
    }
}

}  // namespace
}  // namespace qx::test::e2e
