// End-to-end cases of the --watchdog family: the tool edits data/watchdog/cfgFile.cfg of a
// throwaway tree; the shipped qx-tools for the two trace switches it grants, and
// qx-tools-unrestricted for the rest. Output is compared byte for byte, the resulting file as
// JSON, and a file the command must not change byte for byte, with its owner and mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"
#include "e2e/watchdog_file.h"
#include "testsupport/access_acl.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Members out of sorted order and two blanks of indentation, so that any rewrite shows.
const std::string kFixture = R"({
  "ProtectionSettings": {
    "WatchdogService": {
      "Services": [
        {"Path": "/opt/ep/bin/ZolvexDaemon", "Enviroment": {"LD_LIBRARY_PATH": "/opt/ep/lib"}},
        {"Path": "/opt/ep/bin/kvelhostd", "Enviroment": {"TORVO_TRACING_ENABLED": "FALSE", "LANG": "C"}},
        {"Path": "/opt/ep/bin/kvelhostd-helper", "Enviroment": {"LANG": "en_US"}},
        {"Path": "/opt/ep/bin/kvelupdater"}
      ],
      "MaxVirtualMemorySize": -1,
      "MaxReservedMemorySize": 1024,
      "DebugTraces": true
    }
  },
  "Other": {"Keep": [1, 2]}
}
)";

const std::string kInvalidTraceValue =
    invalidParametersText("Invalid value for debugtraces params.");
const std::string kInvalidLaunchParams =
    invalidParametersText("Invalid input params for --setlaunchenviroment.");
const std::string kNotRoot = errorObjectText(18, "InternalError", "Run this command as root");

// The fixture with `edit` applied, for the file a successful change leaves.
json fixtureWith(void (*edit)(json& section)) {
    json document = json::parse(kFixture);
    edit(document["ProtectionSettings"]["WatchdogService"]);
    return document;
}

struct WatchdogCase {
    std::vector<std::string> args;
    Build build;
    std::string fixture;  // the file's content; empty: no file
    std::string expected;
    json file;  // the file afterwards, as JSON; null: byte for byte unchanged
};

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void expectWatchdogCases(const std::vector<WatchdogCase>& cases) {
    for (const WatchdogCase& c : cases) {
        std::string line;
        for (const std::string& word : c.args) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        ProductTree tree;
        const std::string path = tree.dataDir() + "/" + kConfigRelative;
        if (!c.fixture.empty()) {
            tree.writeData(kConfigRelative, c.fixture);
            ASSERT_EQ(::chown(path.c_str(), kFileOwner, kFileGroup), 0);
            ASSERT_EQ(::chmod(path.c_str(), kFileMode), 0);
        }
        const RunResult result =
            c.build == Build::kShipped ? tree.runTool(c.args) : tree.runUnrestricted(c.args);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
        if (c.fixture.empty()) {
            EXPECT_FALSE(fileExists(path));
            continue;
        }
        const std::string after = readFile(path);
        if (c.file.is_null()) {
            EXPECT_EQ(after, c.fixture);
        } else {
            EXPECT_EQ(json::parse(after), c.file);
            EXPECT_EQ(after.back(), '\n');
        }
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, kFileOwner);
        EXPECT_EQ(st.st_gid, kFileGroup);
        EXPECT_EQ(st.st_mode & 07777, kFileMode);
    }
}

TEST(WatchdogCommands, DebugTraceSwitchesThroughTheShippedTool) {
    QX_E2E_REQUIRE_ROOT();
    expectWatchdogCases({
        // Already as asked: not rewritten.
        {{"--watchdog", "--debugtraces", "TRUE"}, Build::kShipped, kFixture, kResultOkText, {}},
        {{"--watchdog", "--debugconsoletraces", "false"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         {}},
        {{"--watchdog", "--debugtraces", "false"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) { s["DebugTraces"] = false; })},
        {{"--debugconsoletraces", "TRUE", "--watchdog"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) { s["DebugConsoleTraces"] = true; })},
        {{"--watchdog", "--debugtraces", "yes"}, Build::kShipped, kFixture, kInvalidTraceValue, {}},
        {{"--watchdog", "--debugconsoletraces", "True"},
         Build::kShipped,
         kFixture,
         kInvalidTraceValue,
         {}},
        // The trace switch comes first in the family, whatever the order on the line.
        {{"--watchdog", "--debugconsoletraces", "TRUE", "--debugtraces", "FALSE"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) { s["DebugTraces"] = false; })},
        // A switch without a value does not count; the next one decides.
        {{"--watchdog", "--debugconsoletraces", "TRUE", "--debugtraces"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) { s["DebugConsoleTraces"] = true; })},
        {{"--watchdog"}, Build::kShipped, kFixture, kInvalidInput, {}},
        {{"--watchdog", "--debugtraces"}, Build::kShipped, kFixture, kInvalidInput, {}},
        // Refused by the shipped whitelist: passed over.
        {{"--watchdog", "--getmemorylimits"}, Build::kShipped, kFixture, kInvalidInput, {}},
        {{"--watchdog", "--setmemorylimits", "--debugtraces", "FALSE"},
         Build::kShipped,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) { s["DebugTraces"] = false; })},
    });
}

TEST(WatchdogCommands, MemoryLimits) {
    QX_E2E_REQUIRE_ROOT();
    const std::string bare = "{\"ProtectionSettings\": {\"Other\": 1}}\n";
    const std::string wide = R"({"ProtectionSettings": {"WatchdogService": {
        "MaxReservedMemorySize": 4294967298, "MaxVirtualMemorySize": 3.9}}})";
    expectWatchdogCases({
        {{"--watchdog", "--getmemorylimits"},
         Build::kUnrestricted,
         kFixture,
         printedText({{"MaxReservedMemorySize", 1024}, {"MaxVirtualMemorySize", 4294967295u}}),
         {}},
        // Above 32 bits: the low 32 bits; a fraction: truncated.
        {{"--watchdog", "--getmemorylimits"},
         Build::kUnrestricted,
         wide,
         printedText({{"MaxReservedMemorySize", 2}, {"MaxVirtualMemorySize", 3}}),
         {}},
        {{"--watchdog", "--getmemorylimits"},
         Build::kUnrestricted,
         bare,
         printedText({{"MaxReservedMemorySize", 0}, {"MaxVirtualMemorySize", 0}}),
         {}},
        {{"--watchdog", "--setmemorylimits", "--reservedmemory", "0", "--virtualmemory", "2048"},
         Build::kUnrestricted,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) {
             s.erase("MaxReservedMemorySize");
             s["MaxVirtualMemorySize"] = 2048;
         })},
        // strtoll's reading: leading digits count, an absent value is 0 (no limit); negative
        // and 64-bit values are stored as given.
        {{"--watchdog", "--setmemorylimits", "--reservedmemory", "12abc"},
         Build::kUnrestricted,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) {
             s["MaxReservedMemorySize"] = 12;
             s.erase("MaxVirtualMemorySize");
         })},
        {{"--watchdog", "--setmemorylimits", "--reservedmemory", "-5", "--virtualmemory",
          "8589934592"},
         Build::kUnrestricted,
         kFixture,
         kResultOkText,
         fixtureWith([](json& s) {
             s["MaxReservedMemorySize"] = -5;
             s["MaxVirtualMemorySize"] = 8589934592LL;
         })},
        // A missing section is created.
        {{"--watchdog", "--setmemorylimits", "--reservedmemory", "0", "--virtualmemory", "2048"},
         Build::kUnrestricted,
         bare,
         kResultOkText,
         json::parse(R"({"ProtectionSettings": {"Other": 1,
                         "WatchdogService": {"MaxVirtualMemorySize": 2048}}})")},
        // Several sub-commands: the earlier row of the family wins.
        {{"--watchdog", "--setmemorylimits", "--getmemorylimits"},
         Build::kUnrestricted,
         kFixture,
         printedText({{"MaxReservedMemorySize", 1024}, {"MaxVirtualMemorySize", 4294967295u}}),
         {}},
    });
}

TEST(WatchdogCommands, LaunchEnvironment) {
    QX_E2E_REQUIRE_ROOT();
    const auto set = [](const std::string& process, const std::string& name,
                        const std::string& value) {
        return std::vector<std::string>{"--watchdog", "--setlaunchenviroment",
                                        "--process",  process,
                                        "--varname",  name,
                                        "--varvalue", value};
    };
    json hostTracing = json::parse(kFixture);
    hostTracing["ProtectionSettings"]["WatchdogService"]["Services"][1]["Enviroment"]
               ["TORVO_TRACING_ENABLED"] = "TRUE";
    json updaterVariable = json::parse(kFixture);
    updaterVariable["ProtectionSettings"]["WatchdogService"]["Services"][3]["Enviroment"] = {
        {"NEW", "a b"}};
    // A service without "Path", or with a null one (as the search leaves the services it passes
    // in a file it saves), matches nothing; one without "Enviroment" has no variables.
    const std::string pathless = R"({"ProtectionSettings": {"WatchdogService": {"Services": [
        {"Name": "no path"}, {"Path": null, "Enviroment": {"X": "1"}},
        {"Path": "/opt/ep/bin/kvelhostd"}]}}})";
    json pathlessSet = json::parse(pathless);
    pathlessSet["ProtectionSettings"]["WatchdogService"]["Services"][0]["Path"] = nullptr;
    pathlessSet["ProtectionSettings"]["WatchdogService"]["Services"][2]["Enviroment"] = {
        {"A", "B"}};
    expectWatchdogCases({
        {{"--watchdog", "--getlaunchenviroment", "--process", "kvelhostd"},
         Build::kUnrestricted,
         pathless,
         "{}\n",
         {}},
        {set("kvelhostd", "A", "B"), Build::kUnrestricted, pathless, kResultOkText, pathlessSet},
        // The first service whose path contains the text.
        {set("kvelhostd", "TORVO_TRACING_ENABLED", "TRUE"), Build::kUnrestricted, kFixture,
         kResultOkText, hostTracing},
        {set("updater", "NEW", "a b"), Build::kUnrestricted, kFixture, kResultOkText,
         updaterVariable},
        {set("nosuchdaemon", "X", "1"), Build::kUnrestricted, kFixture, kResultFailedText, {}},
        {set("KVELHOSTD", "X", "1"), Build::kUnrestricted, kFixture, kResultFailedText, {}},
        {set("kvelhostd", "X", "\xff"), Build::kUnrestricted, kFixture, kInvalidLaunchParams, {}},
        {{"--watchdog", "--setlaunchenviroment", "--process", "kvelhostd", "--varname", "X"},
         Build::kUnrestricted,
         kFixture,
         kInvalidLaunchParams,
         {}},
        // Every matching service, a later one winning.
        {{"--watchdog", "--getlaunchenviroment", "--process", "kvelhostd"},
         Build::kUnrestricted,
         kFixture,
         printedText({{"LANG", "en_US"}, {"TORVO_TRACING_ENABLED", "FALSE"}}),
         {}},
        {{"--watchdog", "--getlaunchenviroment", "--process", "/opt/ep/bin/"},
         Build::kUnrestricted,
         kFixture,
         printedText({{"LANG", "en_US"},
                      {"LD_LIBRARY_PATH", "/opt/ep/lib"},
                      {"TORVO_TRACING_ENABLED", "FALSE"}}),
         {}},
        {{"--watchdog", "--getlaunchenviroment", "--process", "nosuchdaemon"},
         Build::kUnrestricted,
         kFixture,
         "{}\n",
         {}},
        {{"--watchdog", "--getlaunchenviroment"},
         Build::kUnrestricted,
         kFixture,
         kInvalidLaunchParams,
         {}},
    });
}

// One command line of each operation of the family, each one that reads the file.
const std::vector<std::vector<std::string>> kEveryOperation = {
    {"--watchdog", "--debugtraces", "FALSE"},
    {"--watchdog", "--debugconsoletraces", "TRUE"},
    {"--watchdog", "--getmemorylimits"},
    {"--watchdog", "--setmemorylimits", "--virtualmemory", "10"},
    {"--watchdog", "--setlaunchenviroment", "--process", "kvelhostd", "--varname", "A",
     "--varvalue", "B"},
    {"--watchdog", "--getlaunchenviroment", "--process", "kvelhostd"},
};

// A file that cannot be read, parsed or understood fails every operation and stays as it was.
std::vector<WatchdogCase> badFileCases() {
    const std::vector<int> all = {0, 1, 2, 3, 4, 5};
    const std::vector<std::pair<std::string, std::vector<int>>> badFiles = {
        {"", all},  // no file at all
        {"{\"ProtectionSettings\": {", all},
        {"{\"ProtectionSettings\": 5}\n", all},
        {"[1, 2]\n", all},
        {"null\n", all},
        {R"({"ProtectionSettings": {"WatchdogService": 7}})", all},
        {R"({"ProtectionSettings": {"WatchdogService": {"Services": {"Path": "kvelhostd"}}}})",
         all},
        // Values of the wrong type fail the operations that read them ...
        {R"({"ProtectionSettings": {"WatchdogService": {"DebugTraces": "no",
            "DebugConsoleTraces": 0, "MaxReservedMemorySize": "1",
            "Services": [{"Path": "/opt/ep/bin/kvelhostd", "Enviroment": {"A": "B"}}]}}})",
         {0, 1, 2}},
        {R"({"ProtectionSettings": {"WatchdogService": {"MaxVirtualMemorySize": true}}})", {2}},
        // ... and services of the wrong shape fail every operation (see below).
        {R"({"ProtectionSettings": {"WatchdogService": {"DebugTraces": "no",
            "DebugConsoleTraces": 0, "MaxReservedMemorySize": "1",
            "Services": [{"Path": "/opt/ep/bin/kvelhostd", "Enviroment": "TRUE"}]}}})",
         all},
        {R"({"ProtectionSettings": {"WatchdogService": {"Services": [{"Path": 7}],
            "MaxVirtualMemorySize": true}}})",
         all},
    };
    std::vector<WatchdogCase> cases;
    for (const auto& [file, failing] : badFiles) {
        for (const int operation : failing) {
            cases.push_back(
                {kEveryOperation[operation], Build::kUnrestricted, file, kResultFailedText, {}});
        }
    }
    return cases;
}

class WatchdogBadFiles : public RowGroups<6> {};

TEST_P(WatchdogBadFiles, FailAndStayUntouched) {
    QX_E2E_REQUIRE_ROOT();
    expectWatchdogCases(rowsOfGroup(badFileCases()));
}

INSTANTIATE_TEST_SUITE_P(Groups, WatchdogBadFiles, WatchdogBadFiles::groups());

// Services of a shape the watchdog never writes: a service that is no object, a "Path" that is
// no text, an "Enviroment" that is no object of texts. Every operation fails before it reads or
// changes anything, says so with the file on standard error and in an ERROR record, and leaves
// the file as it was; also those that the service in question would not have concerned.
std::vector<std::string> unexpectedServices() {
    const std::string host = R"("/opt/ep/bin/kvelhostd")";
    return {
        "[5, {\"Path\": " + host + ", \"Enviroment\": {}}]",
        R"(["kvelhostd"])",
        R"([{"Path": 5}])",
        R"([{"Path": ["kvelhostd"]}])",
        "[{\"Path\": " + host + "}, null]",
        "[{\"Path\": " + host + ", \"Enviroment\": [\"TRUE\"]}]",
        "[{\"Path\": " + host + ", \"Enviroment\": {\"LANG\": \"C\", \"LIMIT\": 1}}]",
        "[{\"Path\": " + host + ", \"Enviroment\": null}]",
    };
}

class WatchdogServicesOfUnexpectedTypes : public RowGroups<4> {};

TEST_P(WatchdogServicesOfUnexpectedTypes, FailEveryOperationAndAreSaid) {
    QX_E2E_REQUIRE_ROOT();
    for (const std::string& services : rowsOfGroup(unexpectedServices())) {
        const std::string fixture =
            R"({"ProtectionSettings": {"WatchdogService": {"DebugTraces": true, "Services": )" +
            services + "}}}\n";
        for (std::vector<std::string> args : kEveryOperation) {
            SCOPED_TRACE(services + " " + args[1]);
            ProductTree tree;
            const std::string path = tree.writeData(kConfigRelative, fixture);
            args.push_back("--file_traces");
            const RunResult result = tree.runUnrestricted(args);
            EXPECT_EQ(result.out, kResultFailedText);
            const std::string said =
                "watchdog configuration not read: " + path + " has values of unexpected JSON types";
            EXPECT_EQ(result.err, "qx-tools: " + said + "\n");
            errorRecord(tree, said, "KVELQXTOOLS_AREA_QX_TOOLS");
            EXPECT_EQ(readFile(path), fixture);
            EXPECT_EQ(folderEntries(tree.dataDir() + "/watchdog"),
                      std::vector<std::string>{"cfgFile.cfg"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, WatchdogServicesOfUnexpectedTypes,
                         WatchdogServicesOfUnexpectedTypes::groups());

// A read or a save that fails: FAILED, the old file whole with nothing left beside it, and the
// file with the failing call's reason on standard error, the same as an ERROR record of the
// trace log. Names from deploy.conf are escaped as in the log.
TEST(WatchdogCommands, FailedReadOrSaveIsSaid) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::string> disable = {"--watchdog", "--debugtraces", "FALSE"};
    const std::vector<std::string> enable = {"--watchdog", "--debugtraces", "TRUE"};
    enum class Folder { kAsIs, kReadOnly, kFull };
    const std::string readOnly =
        "watchdog configuration not written: {} cannot be written: "
        "Read-only file system";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string fixture;  // empty: no file
        Folder folder;
        std::string said;           // "{}" stands for the file, "{root}" for the tree
        std::string dataLine = "";  // deploy.conf's DATA_DIR line; empty: the tree's
    } cases[] = {
        {"read-only folder", disable, kFixture, Folder::kReadOnly, readOnly},
        {"read-only folder, limits",
         {"--watchdog", "--setmemorylimits", "--virtualmemory", "10"},
         kFixture,
         Folder::kReadOnly,
         readOnly},
        {"read-only folder, launch environment",
         {"--watchdog", "--setlaunchenviroment", "--process", "kvelhostd", "--varname", "A",
          "--varvalue", "B"},
         kFixture,
         Folder::kReadOnly,
         readOnly},
        {"full file system", disable, kFixture, Folder::kFull,
         "watchdog configuration not written: {} cannot be written: No space left on device"},
        {"no file", enable, "", Folder::kAsIs,
         "watchdog configuration not read: {} cannot be read: No such file or directory"},
        {"not JSON", enable, "{\"ProtectionSettings\": {", Folder::kAsIs,
         "watchdog configuration not read: {} is not valid JSON (byte 25)"},
        {"unexpected types", enable, "{\"ProtectionSettings\": 5}", Folder::kAsIs,
         "watchdog configuration not read: {} has values of unexpected JSON types"},
        {"unexpected value type",
         {"--watchdog", "--getmemorylimits"},
         R"({"ProtectionSettings": {"WatchdogService": {"MaxVirtualMemorySize": "1"}}})",
         Folder::kAsIs,
         "watchdog configuration not read: {} has values of unexpected JSON types"},
        {"control bytes in the data folder's name", enable, "", Folder::kAsIs,
         "watchdog configuration not read: {root}/d\\x1b]0;x\\x07/watchdog/cfgFile.cfg cannot be "
         "read: No such file or directory",
         "DATA_DIR={root}/d\x1b]0;x\x07\n"},
        {"no absolute data folder", enable, "", Folder::kAsIs,
         "watchdog configuration not read: no absolute DATA_DIR in "
         "/etc/endpoint-security/endpoint/deploy.conf",
         "DATA_DIR=data\n"},
    };
    const auto fill = [](std::string text, const ProductTree& tree) {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"{root}", tree.root()},
              {"{}", tree.dataDir() + "/" + kConfigRelative}}) {
            const std::size_t at = text.find(mark);
            if (at != std::string::npos) {
                text.replace(at, mark.size(), value);
            }
        }
        return text;
    };
    // A tmpfs of 32 KiB over the folder inside the run, the file copied in and the rest filled;
    // afterwards the file and the folder's entries (the filler removed) are kept beside the copy.
    const std::string fullFolder =
        "dir=$1 kept=$2; shift 2\n"
        "mount -t tmpfs -o size=32k qx-full \"$dir\" && cp \"$kept\" \"$dir/cfgFile.cfg\" || exit "
        "99\n"
        "head -c 1048576 /dev/zero > \"$dir/filler\" 2>/dev/null\n"
        "\"$@\"; status=$?\n"
        "rm -f \"$dir/filler\"; cat \"$dir/cfgFile.cfg\" > \"$kept.after\"\n"
        "ls -A \"$dir\" > \"$kept.entries\"; exit $status\n";
    for (const auto& c : cases) {
        for (const bool traced : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (traced ? ", traced" : ""));
            ProductTree tree;
            if (!c.dataLine.empty()) {
                tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n" +
                                     fill(c.dataLine, tree));
            }
            const std::string folder = tree.dataDir() + "/watchdog";
            const std::string path = folder + "/cfgFile.cfg";
            if (!c.fixture.empty()) {
                tree.writeData(kConfigRelative, c.fixture);
            }
            if (c.folder == Folder::kReadOnly) {
                tree.bindDirectory("data/watchdog", folder, ProductTree::Access::ReadOnly);
            }
            std::vector<std::string> args = c.args;
            if (traced) {
                args.push_back("--console_traces");
            }
            RunResult result;
            if (c.folder == Folder::kFull) {
                const std::string kept = tree.write("kept.cfg", c.fixture);
                result = tree.run("/bin/sh", withArgs({"-c", fullFolder, "sh", folder, kept,
                                                       tree.programToRun(unrestrictedToolPath())},
                                                      args));
                EXPECT_EQ(readFile(kept + ".after"), c.fixture);
                EXPECT_EQ(readFile(kept + ".entries"), "cfgFile.cfg\n");
            } else {
                result = tree.runUnrestricted(args);
                if (!c.fixture.empty()) {
                    EXPECT_EQ(readFile(path), c.fixture);
                    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"cfgFile.cfg"});
                }
            }
            const std::string said = fill(c.said, tree);
            EXPECT_EQ(result.err, "qx-tools: " + said + "\n");
            EXPECT_EQ(result.exitCode, 0);
            if (!traced) {
                EXPECT_EQ(result.out, kResultFailedText);
                continue;
            }
            const std::size_t at = result.out.find(said + " (");
            if (at == std::string::npos) {
                ADD_FAILURE() << "no trace record of it: " << result.out;
                continue;
            }
            const std::size_t lineStart = result.out.rfind('\n', at) + 1;
            EXPECT_NE(result.out.substr(lineStart, at - lineStart).find(" ERROR "),
                      std::string::npos)
                << result.out;
        }
    }
}

// The most the tool reads of the file, and so the most it writes.
constexpr size_t kReadBound = 8 * 1024 * 1024;

// A file beyond the read bound is refused and said. So is a change whose file, indented, would be
// beyond it: written, it would fail every later command. Both leave the file as it was.
TEST(WatchdogCommands, NothingBeyondTheReadBoundIsReadOrWritten) {
    QX_E2E_REQUIRE_ROOT();
    // Compact, of exactly `size` bytes.
    const auto compact = [](size_t size) {
        json document = {{"ProtectionSettings",
                          {{"WatchdogService", {{"DebugTraces", false}, {"Padding", ""}}}}}};
        const size_t frame = document.dump().size();
        document["ProtectionSettings"]["WatchdogService"]["Padding"] =
            std::string(size - frame, 'p');
        return document.dump();
    };
    const struct {
        const char* what;
        size_t size;
        std::string said;
    } cases[] = {
        {"a file beyond the bound", kReadBound + 1,
         "watchdog configuration not read: {} is too large"},
        {"a file at the bound, indented beyond it", kReadBound,
         "watchdog configuration not written: {} would be too large to read back (more than " +
             std::to_string(kReadBound) + " bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        const std::string content = compact(c.size);
        ASSERT_EQ(content.size(), c.size);
        const std::string path = tree.writeData(kConfigRelative, content);
        const RunResult result = tree.runTool({"--watchdog", "--debugtraces", "TRUE"});
        EXPECT_EQ(result.out, kResultFailedText);
        std::string said = "qx-tools: " + c.said + "\n";
        said.replace(said.find("{}"), 2, path);
        EXPECT_EQ(result.err, said);
        EXPECT_EQ(readFile(path), content);
        EXPECT_EQ(folderEntries(tree.dataDir() + "/watchdog"),
                  std::vector<std::string>{"cfgFile.cfg"});
    }
}

// A real non-root user is refused before the file is touched, even one that could write it.
TEST(WatchdogCommands, NonRootIsRefused) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string path = tree.writeData(kConfigRelative, kFixture);
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((tree.dataDir() + "/watchdog").c_str(), 0777), 0);
    tree.runAsUser(65534, 65534);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--watchdog", "--debugtraces", "FALSE"},
                                               {"--watchdog", "--debugconsoletraces", "TRUE"}}) {
        EXPECT_EQ(tree.runTool(args).out, kNotRoot) << args[1];
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--watchdog", "--getmemorylimits"},
             {"--watchdog", "--setmemorylimits", "--virtualmemory", "10"},
             {"--watchdog", "--getlaunchenviroment", "--process", "kvelhostd"},
             {"--watchdog", "--setlaunchenviroment", "--process", "kvelhostd", "--varname", "A",
              "--varvalue", "B"}}) {
        EXPECT_EQ(tree.runUnrestricted(args).out, kNotRoot) << args[1];
    }
    EXPECT_EQ(readFile(path), kFixture);
}

// Without an absolute data folder there is no watchdog file: never the one under the working
// folder (a user's, when root runs the tool from their folder), which stays as it was.
TEST(WatchdogCommands, NoAbsoluteDataFolderNoFile) {
    QX_E2E_REQUIRE_ROOT();
    const std::string bootTracesFailed =
        errorObjectText(16, "InCompletedOperation", "Error enabling boot traces");
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } commands[] = {
        {{"--watchdog", "--debugtraces", "FALSE"}, kResultFailedText},
        {{"--watchdog", "--debugconsoletraces", "TRUE"}, kResultFailedText},
        {{"--setbootlogs", "TRUE"}, bootTracesFailed},
    };
    for (const char* dataLine : {"", "DATA_DIR=\n", "DATA_DIR=data\n"}) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(dataLine) + command.args[0] + " " + command.args[1]);
            ProductTree tree;
            tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n" + dataLine);
            // The file as the working folder and as a relative data folder would name it.
            const std::string inWorkingFolder = tree.write(kConfigRelative, kFixture);
            const std::string inRelativeData = tree.writeData(kConfigRelative, kFixture);
            EXPECT_EQ(tree.runTool(command.args).out, command.expected);
            EXPECT_EQ(readFile(inWorkingFolder), kFixture);
            EXPECT_EQ(readFile(inRelativeData), kFixture);
        }
    }
}

// A link of root's at the file's name, to root's file elsewhere: the link gives way to root's own
// file holding the change, and no one may read or write it who could not the file read through
// the link (the services' launch environment lives there): its group, its permission bits within
// those of a new file (0644 less the umask; never a set-id bit), its access ACL, never the
// folder's default ACL. The file read stays as it was.
TEST(WatchdogCommands, LinksReplacementIsNoWiderThanTheFileRead) {
    QX_E2E_REQUIRE_ROOT();
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string named = std::to_string(kFileOwner);
    const struct {
        const char* what;
        mode_t mode;
        gid_t group;
        std::string acl;  // entries added to the file read's ACL, or empty
        mode_t umask;
        const char* folderDefault;  // the watchdog folder's default ACL, or null
        mode_t expected;
        std::string expectedAcl;
    } cases[] = {
        {"root's private file, set-id bits and all", 06600, 0, "", 022, nullptr, 0600,
         "user::rw-\ngroup::---\nother::---\n"},
        {"the group and a named user may read", 0640, kFileGroup, "u:" + named + ":r,o::-", 022,
         nullptr, 0640, "user::rw-\nuser:" + named + ":r--\ngroup::r--\nmask::r--\nother::---\n"},
        {"all may read, umask 000, a default ACL naming a writer", 0644, 0, "", 000,
         "d:u:4323:rw,d:g::rw,d:o::rw", 0644, "user::rw-\ngroup::r--\nother::r--\n"},
        {"all may read, umask 077", 0644, 0, "", 077, nullptr, 0600,
         "user::rw-\ngroup::---\nother::---\n"},
    };
    for (const auto& c : cases) {
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--watchdog", "--debugtraces", "FALSE"}, {"--setbootlogs", "TRUE"}}) {
            SCOPED_TRACE(std::string(c.what) + ": " + args[0]);
            ProductTree tree;
            const std::string target = tree.write("srv/cfgFile.cfg", kFixture);
            ASSERT_EQ(::chown(target.c_str(), 0, c.group), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            if (!c.acl.empty()) {
                ASSERT_TRUE(addAccessAcl(target, c.acl)) << "setfacl (package acl)";
            }
            const std::string targetAcl = accessAclText(target);
            const std::string folder = tree.dataDir() + "/watchdog";
            const std::string path = tree.dataDir() + "/" + kConfigRelative;
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            if (c.folderDefault != nullptr) {
                ASSERT_TRUE(addAccessAcl(folder, c.folderDefault)) << "setfacl (package acl)";
            }
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
            ::umask(c.umask);
            const RunResult result = tree.runTool(args);
            ::umask(mask);
            EXPECT_EQ(result.out, kResultOkText) << result.err;
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            EXPECT_EQ(accessAclText(path), c.expectedAcl);
            EXPECT_NE(readFile(path), kFixture);
            EXPECT_EQ(readFile(target), kFixture);
            EXPECT_EQ(statOf(target).st_mode & 07777, c.mode);
            EXPECT_EQ(accessAclText(target), targetAcl);
        }
    }
}

// Without /proc (a chroot, a small container) the old file's access ACL is read through a
// descriptor of the file itself: a plain file is rewritten, and one with an ACL keeps it.
TEST(WatchdogCommands, RewriteWithoutProc) {
    QX_E2E_REQUIRE_ROOT();
    for (const char* acl : {"", "u:1234:rw"}) {
        SCOPED_TRACE(*acl != '\0' ? acl : "no ACL");
        ProductTree tree;
        const std::string path = tree.writeData(kConfigRelative, kFixture);
        if (*acl != '\0') {
            ASSERT_TRUE(addAccessAcl(path, acl)) << "setfacl (package acl)";
        }
        const std::string aclBefore = accessAclText(path);
        const RunResult result = tree.run(
            "/bin/sh", {"-c", "mount -t tmpfs qx-test /proc && exec \"$@\"", "sh",
                        tree.programToRun(toolPath()), "--watchdog", "--debugtraces", "FALSE"});
        EXPECT_EQ(result.out, kResultOkText) << result.err;
        EXPECT_EQ(json::parse(readFile(path)),
                  fixtureWith([](json& section) { section["DebugTraces"] = false; }));
        EXPECT_EQ(accessAclText(path), aclBefore);
    }
}

// cfgFile.cfg is read through the walk the rewrite takes, by the rules of a write. In a folder
// others may write, a link at its name is followed only when root owns it, a file with a second
// name (planted to another file) or of another user is refused; refused, it counts as missing:
// the command fails, says why on standard error, and the name and whatever it led to stay as they
// were. The 1777 folder shows the walk's rule wherever the kernel's protected_symlinks is off (as
// on a system that turned it off); where it is on, the kernel refuses that link too.
TEST(WatchdogCommands, FileOthersCouldHavePutThereIsNotRead) {
    QX_E2E_REQUIRE_ROOT();
    constexpr uid_t kOtherUser = 1001;
    const std::string bootTracesFailed =
        errorObjectText(16, "InCompletedOperation", "Error enabling boot traces");
    enum class At { kOthersLink, kRootLink, kHardLink, kOthersFile };
    const struct {
        const char* name;
        gid_t folderGroup;
        mode_t folderMode;
        At at;
        const char* reason;  // empty: read and rewritten as before
    } cases[] = {
        {"another user's link, group folder", kFileGroup, 0775, At::kOthersLink,
         "passes through a link of another user"},
        {"another user's link, sticky folder", 0, 01777, At::kOthersLink,
         "passes through a link of another user"},
        {"root's link, group folder", kFileGroup, 0775, At::kRootLink, ""},
        {"second name of root's file, group folder", kFileGroup, 0775, At::kHardLink,
         "has more than one link"},
        {"another user's file, group folder", kFileGroup, 0775, At::kOthersFile,
         "is owned by another user"},
        {"another user's file, sticky folder", 0, 01777, At::kOthersFile,
         "is owned by another user"},
    };
    const struct {
        std::vector<std::string> args;
        std::string refused;
    } commands[] = {
        {{"--watchdog", "--debugtraces", "FALSE"}, kResultFailedText},
        {{"--setbootlogs", "TRUE"}, bootTracesFailed},
    };
    for (const auto& c : cases) {
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(c.name) + ": " + command.args[0]);
            ProductTree tree;
            const std::string folder = tree.dataDir() + "/watchdog";
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            const std::string path = tree.dataDir() + "/" + kConfigRelative;
            // Root's own file elsewhere, which no one else may read (the keys, say).
            const std::string secret = tree.write("secret.json", kFixture);
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
            switch (c.at) {
                case At::kOthersLink:
                case At::kRootLink:
                    ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
                    ASSERT_EQ(::lchown(path.c_str(), c.at == At::kRootLink ? 0 : kOtherUser,
                                       c.at == At::kRootLink ? 0 : kOtherUser),
                              0);
                    break;
                case At::kHardLink:
                    ASSERT_EQ(::link(secret.c_str(), path.c_str()), 0);
                    break;
                case At::kOthersFile:
                    tree.writeData(kConfigRelative, kFixture);
                    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
                    break;
            }
            struct stat before {};
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);

            const RunResult result = tree.runTool(command.args);
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(readFile(secret), kFixture);
            EXPECT_EQ(statOf(secret).st_mode & 07777, 0600u);
            if (c.reason[0] == '\0') {
                // The link gives way to a new file holding the change; its target stays.
                EXPECT_EQ(result.out, kResultOkText);
                EXPECT_TRUE(S_ISREG(after.st_mode));
                EXPECT_NE(readFile(path), kFixture);
                continue;
            }
            EXPECT_EQ(result.out, command.refused);
            EXPECT_NE(result.err.find("qx-tools: watchdog configuration not read: " + path + " " +
                                      c.reason),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            if (S_ISLNK(after.st_mode)) {
                std::vector<char> target(secret.size() + 2);
                EXPECT_EQ(::readlink(path.c_str(), target.data(), target.size()),
                          static_cast<ssize_t>(secret.size()));
            } else {
                EXPECT_EQ(readFile(path), kFixture);
            }
        }
    }
}

// root:<group> 0640 with a named user given write: the group bits show the ACL's mask (rw-),
// while the group itself only reads the services' launch environment. The rewrite keeps the
// ACL as it was: the group gains no write and the named user keeps theirs.
TEST(WatchdogCommands, RewriteKeepsTheAccessAcl) {
    QX_E2E_REQUIRE_ROOT();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--watchdog", "--debugtraces", "FALSE"}, {"--setbootlogs", "TRUE"}}) {
        SCOPED_TRACE(args[0]);
        ProductTree tree;
        const std::string path = tree.writeData(kConfigRelative, kFixture);
        ASSERT_EQ(::chown(path.c_str(), 0, kFileGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_TRUE(addAccessAcl(path, "u:" + std::to_string(kFileOwner) + ":rw"));
        const std::string acl = "user::rw-\nuser:" + std::to_string(kFileOwner) +
                                ":rw-\ngroup::r--\nmask::rw-\nother::---\n";
        ASSERT_EQ(accessAclText(path), acl);

        EXPECT_EQ(tree.runTool(args).out, kResultOkText);
        EXPECT_NE(readFile(path), kFixture);
        EXPECT_EQ(accessAclText(path), acl);
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, kFileGroup);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
}

}  // namespace
}  // namespace qx::test::e2e
