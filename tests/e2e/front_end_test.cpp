// End-to-end cases of the front end: help and version texts byte for byte, the refusal texts
// of the families this build refuses, chain order, and one kit initialisation and release per
// invocation, as the stand-in's journal records them.

#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const std::string kVersionText = "Torvo Security QX Tool Version 2.0.0.2\n\n";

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

TEST(FrontEnd, MemoryMapIsAppendedWhenAFolderIsGiven) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = tree.dataDir() + "/maps";
    tree.writeData("maps/.keep", "");
    // A quote in the value is an ordinary file-name character, never shell syntax.
    EXPECT_EQ(tree.runTool({"--version", "--memory_mapping_output", folder + "/it's-"}).out,
              kVersionText);
    const std::vector<std::string> dumps = filesStartingWith(folder, "it's-qx-tool-support_");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(readFile(folder + "/" + dumps[0]).find("qx-tools"), std::string::npos);
}

TEST(FrontEnd, FileTracesGoToTheToolLog) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string logFile = tree.dataDir() + "/log/qx-tool-support.log";
    EXPECT_EQ(tree.runTool({"--version"}).out, kVersionText);
    EXPECT_EQ(readFile(logFile), "");

    EXPECT_EQ(tree.runTool({"--version", "--file_traces"}).out, kVersionText);
    const std::string log = readFile(logFile);
    EXPECT_NE(log.find("Before process function"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit from main"), std::string::npos) << log;
}

}  // namespace
}  // namespace qx::test::e2e
