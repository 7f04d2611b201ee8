// Relative paths keep naming what they named in the folder the tool was started in, also when
// the command kit moves the process to another working folder as it is loaded or initialised:
// the memory-map dump, the scan log, the event folder, the signature folder and the log folder
// of a deploy configuration without a data folder.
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

struct MovedCase {
    const char* name;
    bool unrestricted;
    std::vector<std::string> args;
    // Files the case needs, made before the run; `home` is the folder the tool starts in.
    std::function<void(ProductTree&, const std::string& home)> prepare;
    std::function<void(const ProductTree&, const std::string& home, const RunResult&)> check;
};

TEST(WorkingFolder, RelativePathsStayInTheFolderTheToolStartedIn) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<MovedCase> cases = {
        {"memory-map dump",
         false,
         {"--status", "--memory_mapping_output", "dumps/"},
         [](ProductTree& tree, const std::string&) { tree.write("home/dumps/.keep", ""); },
         [](const ProductTree&, const std::string& home, const RunResult& result) {
             EXPECT_EQ(result.err, "");
             const std::vector<std::string> names = namesIn(home + "/dumps");
             ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
             const std::string dump = names[0] == ".keep" ? names[1] : names[0];
             EXPECT_EQ(dump.rfind("qx-tool-support_", 0), 0u) << dump;
             EXPECT_NE(readFile(home + "/dumps/" + dump).find("libqxdk.so"), std::string::npos);
         }},
        {"scan log",
         true,
         {"--scan", "--name", "N", "--path", "/p", "--outputfile", "scan.log"},
         nullptr,
         [](const ProductTree& tree, const std::string& home, const RunResult& result) {
             EXPECT_EQ(result.err, "");
             EXPECT_NE(readFile(home + "/scan.log").find("CMD_NUMBER"), std::string::npos);
             EXPECT_TRUE(namesIn(tree.root() + "/elsewhere").empty());
         }},
        {"event folder",
         true,
         {"--talveraevents", "--showall", "--alternatepath", "events"},
         [](ProductTree& tree, const std::string&) {
             tree.write("home/events/templog.alt_1.log_rts", "22;here\n");
         },
         [](const ProductTree&, const std::string&, const RunResult& result) {
             EXPECT_EQ(result.out,
                       printedText(
                           {{"templog.alt_1.log_rts",
                             {{{"Event", "22"}, {"EventOrigin", "alt"}, {"Timestamp", "here"}}}}}));
         }},
        {"signature folder",
         true,
         {"--update", "--path", "sigs"},
         [](ProductTree& tree, const std::string&) { tree.write("home/sigs/a.sig", "sig"); },
         [](const ProductTree& tree, const std::string& home, const RunResult& result) {
             const std::vector<json> sent = tree.journalCalls("DoCommandEx");
             ASSERT_EQ(sent.size(), 1u) << tree.journalText();
             const json request = json::parse(sent[0]["request"].get<std::string>());
             EXPECT_EQ(request["CMD"], "CMD_UPDATES");
             EXPECT_EQ(request["PATH"], home + "/sigs/a.sig");
             EXPECT_NE(result.out.find("\"RESULT\": \"OK\""), std::string::npos) << result.out;
         }},
        {"log folder without a data folder",
         false,
         {"--status", "--file_traces"},
         [](ProductTree& tree, const std::string&) {
             tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
         },
         [](const ProductTree& tree, const std::string& home, const RunResult& result) {
             EXPECT_EQ(result.err, "");
             const std::string log = home + "/log/qx-tool-support.log";
             EXPECT_EQ(linesWith(readFile(log), "Exit from main").size(), 1u);
             // The kit opens the log by the path it is handed, in its own working folder.
             const std::vector<json> initialised = tree.journalCalls("DoInitialize");
             ASSERT_EQ(initialised.size(), 1u) << tree.journalText();
             EXPECT_EQ(initialised[0]["params"]["FILE_TRACING_PATH"], log);
         }},
    };
    for (const char* moment : {"atLoad", "initialize"}) {
        for (const MovedCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", kit moved at " + moment);
            ProductTree tree;
            const std::string home = tree.root() + "/home";
            fs::create_directories(home);
            fs::create_directories(tree.root() + "/elsewhere");
            if (c.prepare) {
                c.prepare(tree, home);
            }
            tree.setScenario(
                {{"useDefaults", true}, {moment, {{"workingFolder", tree.root() + "/elsewhere"}}}});
            tree.setWorkingFolder("home");
            const RunResult result =
                c.unrestricted ? tree.runUnrestricted(c.args) : tree.runTool(c.args);
            EXPECT_EQ(result.exitCode, 0);
            const std::vector<json> moved = tree.journalCalls("ProcessChange");
            ASSERT_EQ(moved.size(), 1u) << tree.journalText();
            EXPECT_FALSE(moved[0].contains("error")) << moved[0];
            c.check(tree, home, result);
        }
    }
}

}  // namespace
}  // namespace qx::test::e2e
