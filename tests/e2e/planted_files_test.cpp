// Files the tool writes as root, or reads as the agent's, where other users can put things:
// the tool's trace log (in a folder every user may write) and the scan log (named on the
// command line) with a link, a FIFO, a hard link or another user's file at their names; a log
// folder that is a link, another user's or open to everyone without the sticky bit; and event
// files another user added to the agent's log folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr uid_t kOtherUser = 65534;
constexpr uid_t kThirdUser = 65533;
const std::string kVictimText = "root's file\n";

// What another user leaves at a name the tool writes as root.
struct Plant {
    const char* what;
    void (*plant)(const std::string& at, const std::string& victim);
    bool fifo = false;
};
const Plant kPlants[] = {
    {"symbolic link",
     [](const std::string& at, const std::string& victim) {
         ASSERT_EQ(::symlink(victim.c_str(), at.c_str()), 0);
     }},
    {"FIFO",
     [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
     true},
    {"hard link",
     [](const std::string& at, const std::string& victim) {
         ASSERT_EQ(::link(victim.c_str(), at.c_str()), 0);
     }},
    {"file of another user",
     [](const std::string& at, const std::string&) {
         writeFile(at, "theirs\n");
         ASSERT_EQ(::chown(at.c_str(), kOtherUser, kOtherUser), 0);
     }},
};

// A scan the stand-in ends at once, and its document.
const std::vector<std::string> kScanArgs = {"--scan", "--name",       "N",    "--path",
                                            "/p",     "--outputfile", "s.log"};
const std::string kScanDone = printedText({{"DURATION", 0}, {"PATH", "/p"}, {"RESULT", "OK"}});

void setScanScenario(ProductTree& tree) {
    json step = {{"notification", {{"CMD_NUMBER", 1}}}, {"delayMs", 0}};
    json answer = {{"rc", 0}, {"noResult", true}, {"timeline", json::array({step})}};
    tree.setScenario({{"requests", json::array({answerRule({{"CMD", "CMD_SCAN"}, {"OPT", 0}},
                                                           json::array({answer}))})}});
}

// The two logs, each with what the command prints and how a refusal starts on standard error.
struct Target {
    const char* what;
    std::string (*path)(const ProductTree& tree);
    void (*prepare)(ProductTree& tree);
    RunResult (*run)(const ProductTree& tree);
    std::string expected;
    std::string told;
};
const Target kTargets[] = {
    {"trace log",
     [](const ProductTree& tree) { return tree.dataDir() + "/log/qx-tool-support.log"; },
     [](ProductTree& tree) { tree.writeData("log/.keep", ""); },
     [](const ProductTree& tree) {
         return tree.runTool({"--version", "--file_traces"});
     },
     kVersionText, "qx-tools: file traces are off: "},
    {"scan log", [](const ProductTree& tree) { return tree.root() + "/s.log"; }, &setScanScenario,
     [](const ProductTree& tree) { return tree.runUnrestricted(kScanArgs); }, kScanDone,
     "qx-tools: scan log not written: s.log "},
};

// Nothing is written through what was planted, nothing waits on it, the command prints what
// it prints without a log, and the refusal is one line on standard error.
TEST(PlantedFiles, LogsAreNeverWrittenThroughThem) {
    QX_E2E_REQUIRE_ROOT();
    for (const Target& target : kTargets) {
        for (const Plant& plant : kPlants) {
            SCOPED_TRACE(std::string(target.what) + ", " + plant.what);
            ProductTree tree;
            target.prepare(tree);
            const std::string victim = tree.write("victim", kVictimText);
            const std::string at = target.path(tree);
            plant.plant(at, victim);
            const std::string before = plant.fifo ? "" : readFile(at);
            const RunResult result = target.run(tree);
            EXPECT_EQ(result.out, target.expected);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(readFile(victim), kVictimText);
            if (!plant.fifo) {
                EXPECT_EQ(readFile(at), before);
            }
            const std::vector<std::string> told = linesWith(result.err, "");
            ASSERT_EQ(told.size(), 1u) << result.err;
            EXPECT_EQ(told[0].rfind(target.told, 0), 0u) << told[0];
        }
    }
}

// The trace log refused is said once on standard error, and the kit is not given it either.
TEST(PlantedFiles, RefusedTraceLogIsToldAndKeptFromTheKit) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeData("log/.keep", "");
    const std::string victim = tree.write("victim", kVictimText);
    ASSERT_EQ(::symlink(victim.c_str(), (tree.dataDir() + "/log/qx-tool-support.log").c_str()), 0);
    const RunResult result = tree.runTool({"--version", "--file_traces"});
    EXPECT_EQ(linesWith(result.err, "qx-tools: file traces are off: ").size(), 1u) << result.err;
    const std::vector<json> initialised = tree.journalCalls("DoInitialize");
    ASSERT_EQ(initialised.size(), 1u);
    EXPECT_EQ(initialised[0]["params"].dump().find("qx-tool-support.log"), std::string::npos)
        << initialised[0].dump();
}

// New logs are readable by their owner only, whatever the umask.
TEST(PlantedFiles, NewLogsArePrivate) {
    QX_E2E_REQUIRE_ROOT();
    for (const Target& target : kTargets) {
        SCOPED_TRACE(target.what);
        ProductTree tree;
        target.prepare(tree);
        EXPECT_EQ(target.run(tree).out, target.expected);
        struct stat st {};
        ASSERT_EQ(::stat(target.path(tree).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

// Without a data directory the log folder is log/ under the caller's working folder: another
// user's link there to a folder only root may write does not get root's log created in it.
TEST(PlantedFiles, LogFolderThatIsALinkIsRefused) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
    const std::string rootOnly = tree.root() + "/root-only";
    ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(rootOnly.c_str(), (tree.root() + "/log").c_str()), 0);
    ASSERT_EQ(::lchown((tree.root() + "/log").c_str(), kOtherUser, kOtherUser), 0);
    const RunResult result = tree.runTool({"--version", "--file_traces"});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(fileExists(rootOnly + "/qx-tool-support.log"));
    EXPECT_EQ(linesWith(result.err, "qx-tools: file traces are off: ").size(), 1u) << result.err;
}

// Without a data directory the log folder is log/ under the caller's working folder. The kit
// opens the log by its path, so a folder in which someone else may rename entries is refused
// whole: no file traces, one line on standard error, and the kit is not given the path. The
// agent's own folder (root's, everyone's with the sticky bit) is taken.
TEST(PlantedFiles, LogFolderOthersCanRearrangeIsRefused) {
    QX_E2E_REQUIRE_ROOT();
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool taken;
    } const cases[] = {
        {"another user's", kOtherUser, 0755, false},
        {"another user's, with the sticky bit", kOtherUser, 01777, false},
        {"root's, everyone's without the sticky bit", 0, 0777, false},
        {"root's, everyone's with the sticky bit", 0, 01777, true},
        {"root's", 0, 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
        const std::string folder = tree.root() + "/log";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const RunResult result = tree.runTool({"--version", "--file_traces"});
        EXPECT_EQ(result.out, kVersionText);
        EXPECT_EQ(result.exitCode, 0);
        const std::string log = folder + "/qx-tool-support.log";
        EXPECT_EQ(fileExists(log), c.taken);
        const std::vector<std::string> told = linesWith(result.err, "");
        if (c.taken) {
            EXPECT_TRUE(told.empty()) << result.err;
            EXPECT_NE(readFile(log).find("Exit from main"), std::string::npos);
        } else {
            ASSERT_EQ(told.size(), 1u) << result.err;
            EXPECT_EQ(told[0].rfind("qx-tools: file traces are off: " + folder + "/ ", 0), 0u)
                << told[0];
        }
        const std::vector<json> initialised = tree.journalCalls("DoInitialize");
        ASSERT_EQ(initialised.size(), 1u);
        const json& parameters = initialised[0]["params"];
        EXPECT_EQ(parameters.dump().find("qx-tool-support.log") != std::string::npos, c.taken)
            << parameters.dump();
        EXPECT_EQ(parameters.value("ACTIVATE_FILE_TRACING", !c.taken), c.taken)
            << parameters.dump();
    }
}

// An event file is the agent's only when root or the folder's owner owns it: another user's
// file in the agent's log folder (mode 1777) is skipped, a support engineer's own copy in a
// folder of theirs is read.
TEST(PlantedFiles, EventFilesOfOtherUsersAreSkipped) {
    QX_E2E_REQUIRE_ROOT();
    const json event = json::array({{{"Event", "40"}, {"EventOrigin", "x"}, {"Timestamp", "t"}}});
    struct Case {
        const char* what;
        bool alternateFolder;  // a folder of kOtherUser's, given with --alternatepath
        uid_t fileOwner;
        bool read;
    } const cases[] = {
        {"root's file in the agent's folder", false, 0, true},
        {"another user's file in the agent's folder", false, kOtherUser, false},
        {"the folder owner's file in their folder", true, kOtherUser, true},
        {"root's file in a user's folder", true, 0, true},
        {"a third user's file in a user's folder", true, kThirdUser, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        const std::string folder =
            c.alternateFolder ? tree.root() + "/copies" : tree.dataDir() + "/log";
        const std::string file =
            tree.write(folder.substr(tree.root().size() + 1) + "/templog.x_1.log_rts", "40;t\n");
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        if (c.alternateFolder) {
            ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        }
        std::vector<std::string> args = {"--talveraevents", "--showall", "--file_traces"};
        if (c.alternateFolder) {
            args.insert(args.end(), {"--alternatepath", folder});
        }
        const RunResult result = tree.runUnrestricted(args);
        EXPECT_EQ(result.out,
                  printedText(c.read ? json{{"templog.x_1.log_rts", event}} : json::object()));
        EXPECT_EQ(linesWith(toolLog(tree), "neither root nor the folder's owner").size(),
                  c.read ? 0u : 1u)
            << toolLog(tree);
    }
}

}  // namespace
}  // namespace qx::test::e2e
