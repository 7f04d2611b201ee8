// Relative paths keep naming what they named in the folder the tool was started in, also when
// the command kit moves the process to another working folder as it is loaded or initialised,
// and also when that folder is `/`: the memory-map dump, the scan log, the event folder, the
// signature folder and the log folder of a deploy configuration without a data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The names in a folder of the tree (none when it is missing).
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Where a run starts and where the kit moves it: each as the host sees it (to prepare and
// read files) and as the tool sees it (the paths it hands on).
struct Place {
    std::string host;
    std::string seen;
    std::string hostFile(const std::string& relative) const { return host + "/" + relative; }
};
struct Start {
    Place home;
    Place elsewhere;
};

struct MovedCase {
    const char* name;
    bool unrestricted;
    std::vector<std::string> args;
    // Files the case needs, made before the run in the folder the tool starts in.
    std::function<void(ProductTree&, const Start&)> prepare;
    // `inHome` is a name of the starting folder as the tool should spell it.
    std::function<void(const ProductTree&, const Start&, const RunResult&,
                       const std::function<std::string(const std::string&)>& inHome)>
        check;
};

const std::vector<MovedCase>& movedCases() {
    static const std::vector<MovedCase> cases = {
        {"memory-map dump",
         false,
         {"--status", "--memory_mapping_output", "dumps/"},
         [](ProductTree&, const Start& start) {
             writeFile(start.home.hostFile("dumps/.keep"), "");
         },
         [](const ProductTree&, const Start& start, const RunResult& result, const auto&) {
             EXPECT_EQ(result.err, "");
             const std::vector<std::string> names = namesIn(start.home.hostFile("dumps"));
             ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
             const std::string dump = names[0] == ".keep" ? names[1] : names[0];
             EXPECT_EQ(dump.rfind("qx-tool-support_", 0), 0u) << dump;
             EXPECT_NE(readFile(start.home.hostFile("dumps/" + dump)).find("libqxdk.so"),
                       std::string::npos);
         }},
        {"scan log",
         true,
         {"--scan", "--name", "N", "--path", "/p", "--outputfile", "scan.log"},
         nullptr,
         [](const ProductTree&, const Start& start, const RunResult& result, const auto&) {
             EXPECT_EQ(result.err, "");
             EXPECT_NE(readFile(start.home.hostFile("scan.log")).find("CMD_NUMBER"),
                       std::string::npos);
             EXPECT_TRUE(namesIn(start.elsewhere.host).empty());
         }},
        {"event folder",
         true,
         {"--talveraevents", "--showall", "--alternatepath", "events"},
         [](ProductTree&, const Start& start) {
             writeFile(start.home.hostFile("events/templog.alt_1.log_rts"), "22;here\n");
         },
         [](const ProductTree&, const Start&, const RunResult& result, const auto&) {
             EXPECT_EQ(result.out,
                       printedText(
                           {{"templog.alt_1.log_rts",
                             {{{"Event", "22"}, {"EventOrigin", "alt"}, {"Timestamp", "here"}}}}}));
         }},
        {"signature folder",
         true,
         {"--update", "--path", "sigs"},
         [](ProductTree&, const Start& start) {
             writeFile(start.home.hostFile("sigs/a.sig"), "sig");
         },
         [](const ProductTree& tree, const Start&, const RunResult& result, const auto& inHome) {
             const std::vector<json> sent = tree.journalCalls("DoCommandEx");
             ASSERT_EQ(sent.size(), 1u) << tree.journalText();
             const json request = json::parse(sent[0]["request"].get<std::string>());
             EXPECT_EQ(request["CMD"], "CMD_UPDATES");
             EXPECT_EQ(request["PATH"], inHome("sigs/a.sig"));
             EXPECT_NE(result.out.find("\"RESULT\": \"OK\""), std::string::npos) << result.out;
         }},
        {"log folder without a data folder",
         false,
         {"--status", "--file_traces"},
         [](ProductTree& tree, const Start&) {
             tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
         },
         [](const ProductTree& tree, const Start& start, const RunResult& result,
            const auto& inHome) {
             EXPECT_EQ(result.err, "");
             EXPECT_EQ(linesWith(readFile(start.home.hostFile("log/qx-tool-support.log")),
                                 "Exit from main")
                           .size(),
                       1u);
             // The kit opens the log by the path it is handed, in its own working folder.
             const std::vector<json> initialised = tree.journalCalls("DoInitialize");
             ASSERT_EQ(initialised.size(), 1u) << tree.journalText();
             EXPECT_EQ(initialised[0]["params"]["FILE_TRACING_PATH"],
                       inHome("log/qx-tool-support.log"));
         }},
    };
    return cases;
}

// Runs every case with the kit moving the process when it is loaded and when it is
// initialised; `startIn` sets the tree's runs up to start in a folder and says where that is.
void runMovedCases(const std::function<Start(ProductTree&)>& startIn) {
    for (const char* moment : {"atLoad", "initialize"}) {
        for (const MovedCase& c : movedCases()) {
            SCOPED_TRACE(std::string(c.name) + ", kit moved at " + moment);
            ProductTree tree;
            const Start start = startIn(tree);
            fs::create_directories(start.home.host);
            fs::create_directories(start.elsewhere.host);
            if (c.prepare) {
                c.prepare(tree, start);
            }
            tree.setScenario(
                {{"useDefaults", true}, {moment, {{"workingFolder", start.elsewhere.seen}}}});
            const RunResult result =
                c.unrestricted ? tree.runUnrestricted(c.args) : tree.runTool(c.args);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            const std::vector<json> moved = tree.journalCalls("ProcessChange");
            ASSERT_EQ(moved.size(), 1u) << tree.journalText();
            EXPECT_FALSE(moved[0].contains("error")) << moved[0];
            const std::string folder = start.home.seen == "/" ? "" : start.home.seen;
            c.check(tree, start, result,
                    [&folder](const std::string& name) { return folder + "/" + name; });
        }
    }
}

TEST(WorkingFolder, RelativePathsStayInTheFolderTheToolStartedIn) {
    QX_E2E_REQUIRE_ROOT();
    runMovedCases([](ProductTree& tree) {
        tree.setWorkingFolder("home");
        const std::string home = tree.root() + "/home";
        const std::string elsewhere = tree.root() + "/elsewhere";
        return Start{{home, home}, {elsewhere, elsewhere}};
    });
}

// Started in `/` (a folder of the tree, seen as `/` by the run): the paths are `/log/...`,
// `/sigs/...`, never `//log/...`.
TEST(WorkingFolder, RelativePathsFromTheRootFolderHaveOneLeadingSlash) {
    QX_E2E_REQUIRE_ROOT();
    runMovedCases([](ProductTree& tree) {
        tree.setRootFolder("root");
        return Start{{tree.hostPathOf("/"), "/"}, {tree.hostPathOf("/elsewhere"), "/elsewhere"}};
    });
}

}  // namespace
}  // namespace qx::test::e2e
