// End-to-end cases of --update --path FOLDER through the unrestricted build (the shipped
// whitelist refuses it): which entries of a fixture folder are sent with which kind and time,
// the agent refusing files, the kit missing, folders with nothing to send and the refusals.
// Requests follow the folder listing's order, so they are compared sorted by path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const std::string kMissingPath =
    "Invalid param. It must be include the path of the new signature files";

struct SentFile {
    std::string path;
    std::uint64_t kind;
    bool operator==(const SentFile& other) const {
        return path == other.path && kind == other.kind;
    }
};

std::ostream& operator<<(std::ostream& out, const SentFile& file) {
    return out << file.path << " kind " << file.kind;
}

// The folder "sigs" of the tree: four files to send, and a text file, a folder and a link
// (to a signature file) named like one, which are not sent.
std::string writeSignatureFolder(const ProductTree& tree) {
    const std::string folder = tree.root() + "/sigs";
    for (const char* name : {"a.sig", "b.BSD", "dcrcsig", "mvpe.sig", "readme.txt"}) {
        tree.write(std::string("sigs/") + name, "signatures");
    }
    EXPECT_EQ(::mkdir((folder + "/x.sig").c_str(), 0755), 0);
    EXPECT_EQ(::symlink((folder + "/a.sig").c_str(), (folder + "/link.sig").c_str()), 0);
    return folder;
}

const std::vector<std::pair<std::string, std::uint64_t>> kSentNamesAndKinds = {
    {"a.sig", 0}, {"b.BSD", 0}, {"dcrcsig", 0x10000005}, {"mvpe.sig", 0x10000009}};

std::vector<SentFile> expectedFiles(const std::string& folder) {
    std::vector<SentFile> files;
    for (const auto& [name, kind] : kSentNamesAndKinds) {
        files.push_back({folder + "/" + name, kind});
    }
    return files;
}

// Runs the command line and reads back what reached the agent, checking each request's exact
// text and that its time lies within the run.
struct UpdateRun {
    RunResult result;
    std::vector<SentFile> sent;  // sorted by path
};

UpdateRun runUpdate(const ProductTree& tree, const std::vector<std::string>& args) {
    tree.clearJournal();
    UpdateRun run;
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    run.result = tree.runUnrestricted(args);
    const auto after = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_EQ(run.result.exitCode, 0);
    for (const json& call : tree.journalCalls("DoCommandEx")) {
        const std::string text = call["request"].get<std::string>();
        const json request = json::parse(text);
        const auto date = request.value("DATE", std::uint64_t{0});
        EXPECT_GE(date, before) << text;
        EXPECT_LE(date, after) << text;
        const json expected = {{"CMD", "CMD_UPDATES"},
                               {"OPT", 2},
                               {"ID", request.value("ID", std::uint64_t{0})},
                               {"DATE", date},
                               {"PATH", request.value("PATH", "")}};
        EXPECT_EQ(text, requestText(expected));
        run.sent.push_back({expected["PATH"], expected["ID"]});
    }
    std::sort(run.sent.begin(), run.sent.end(),
              [](const SentFile& a, const SentFile& b) { return a.path < b.path; });
    return run;
}

json updatedEntry(const std::string& path) {
    return {{"FileUpdated", path}, {"RESULT", "OK"}, {"Update", "SignaturesUpdate"}};
}

json refusedEntry(const std::string& path) {
    return {{"FileUpdated", path},
            {"ErrorCode", "22"},
            {"ErrorCodeAsString", "Unknow_error"},
            {"ErrorCodeDescription", "Error updating sigfile"},
            {"ErrorExtendCode", "0"}};
}

TEST(UpdateCommand, SendsTheRegularSignatureFilesWithTheirKinds) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = writeSignatureFolder(tree);
    json document;
    for (const SentFile& file : expectedFiles(folder)) {
        document[file.path] = updatedEntry(file.path);
    }
    // A final '/' on the folder gives the same paths.
    for (const std::string& given : {folder, folder + "/"}) {
        SCOPED_TRACE(given);
        const UpdateRun run = runUpdate(tree, {"--update", "--path", given});
        EXPECT_EQ(run.result.out, printedText(document));
        EXPECT_EQ(run.sent, expectedFiles(folder));
    }
}

TEST(UpdateCommand, RefusedFilesCarryCode22WhateverTheAgentSaid) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = writeSignatureFolder(tree);
    const auto refuse = [&folder](const char* name, int rc) {
        return answerRule({{"CMD", "CMD_UPDATES"}, {"OPT", 2}, {"PATH", folder + "/" + name}},
                          {{{"rc", rc}}});
    };
    tree.setScenario(
        {{"useDefaults", true}, {"requests", {refuse("b.BSD", 8), refuse("dcrcsig", 31)}}});
    const UpdateRun run = runUpdate(tree, {"--path", folder, "--update"});
    json document;
    for (const SentFile& file : expectedFiles(folder)) {
        const bool refused = file.path.find("b.BSD") != std::string::npos ||
                             file.path.find("dcrcsig") != std::string::npos;
        document[file.path] = refused ? refusedEntry(file.path) : updatedEntry(file.path);
    }
    EXPECT_EQ(run.result.out, printedText(document));
    // the other files are still sent
    EXPECT_EQ(run.sent, expectedFiles(folder));
}

TEST(UpdateCommand, KitMissingOrNotInitialisedFailsEveryFile) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree missing;
    missing.removeKit();
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    for (ProductTree* tree : {&missing, &uninitialised}) {
        const std::string folder = writeSignatureFolder(*tree);
        json document;
        for (const SentFile& file : expectedFiles(folder)) {
            document[file.path] = refusedEntry(file.path);
        }
        const std::string prefix = tree == &missing ? kitLoadErrorText(tree->installDir()) : "";
        const UpdateRun run = runUpdate(*tree, {"--update", "--path", folder});
        EXPECT_EQ(run.result.out, prefix + printedText(document));
        EXPECT_TRUE(run.sent.empty());
    }
}

// Only the log tells why a file or a folder was not sent: the agent's own code by its name,
// a skipped name, a folder that cannot be read or holds nothing to send.
TEST(UpdateCommand, LogRecordsOfWhatWasNotSent) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.write("sigs/a.sig", "signatures");
    tree.write("sigs/b.sig", "signatures");
    tree.write("sigs/f2k\xC0\xAF.sig", "signatures");
    tree.write("unsendable/readme.txt", "text");
    const std::string folder = tree.root() + "/sigs";
    tree.setScenario({{"useDefaults", true},
                      {"requests",
                       {answerRule({{"PATH", folder + "/a.sig"}}, {{{"rc", 31}}}),
                        answerRule({{"PATH", folder + "/b.sig"}}, {{{"rc", 8}}})}}});
    for (const std::string& given :
         {folder, tree.root() + "/missing", tree.root() + "/unsendable"}) {
        tree.runUnrestricted({"--update", "--path", given, "--file_traces"});
    }
    const std::string log = toolLog(tree);
    const struct {
        std::string piece;
        const char* level;
        const char* function;
    } cases[] = {
        {"Error CredentialsExpired updating file '" + folder + "/a.sig'", " ERROR ", "[updateSFs]"},
        {"Error AccessDenied updating file '" + folder + "/b.sig'", " ERROR ", "[updateSFs]"},
        {"is not valid UTF-8. Skipped", " ERROR ", "[getSigFileNameInfo]"},
        {"Error getting sigfile info", " ERROR ", "[update]"},
        {"No such file or directory. Cannot open directory", " ERROR ", "[update]"},
        {"No files to update", " WARN ", "[update]"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> records = linesWith(log, c.piece);
        ASSERT_EQ(records.size(), 1u) << c.piece << "\n" << log;
        EXPECT_NE(records[0].find(c.level), std::string::npos) << records[0];
        EXPECT_NE(records[0].find(c.function), std::string::npos) << records[0];
    }
}

// A name the agent's JSON requests cannot carry is skipped; the other files go on.
TEST(UpdateCommand, SkipsANameThatIsNotUtf8) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.write("sigs/f2k\xC0\xAF.sig", "signatures");
    tree.write("sigs/evt64.sig", "signatures");
    const std::string path = tree.root() + "/sigs/evt64.sig";
    const UpdateRun run = runUpdate(tree, {"--update", "--path", tree.root() + "/sigs"});
    EXPECT_EQ(run.result.out, printedText({{path, updatedEntry(path)}}));
    EXPECT_EQ(run.sent, (std::vector<SentFile>{{path, 0x10000038}}));
}

TEST(UpdateCommand, NothingToSendPrintsNothing) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    ASSERT_EQ(::mkdir((tree.root() + "/empty").c_str(), 0755), 0);
    tree.write("unsendable/readme.txt", "text");
    tree.write("unsendable/sigs.tar", "archive");
    ASSERT_EQ(::mkdir((tree.root() + "/unsendable/d.sig").c_str(), 0755), 0);
    tree.write("plain.sig", "not a folder");
    for (const char* folder : {"empty", "unsendable", "missing", "plain.sig"}) {
        SCOPED_TRACE(folder);
        const UpdateRun run = runUpdate(tree, {"--update", "--path", tree.root() + "/" + folder});
        EXPECT_EQ(run.result.out, "");
        EXPECT_TRUE(run.sent.empty());
    }
}

TEST(UpdateCommand, RefusesAMissingOrUnusablePath) {
    QX_E2E_REQUIRE_ROOT();
    const std::string refusal = invalidParametersText(kMissingPath);
    const std::vector<CommandCase> cases = {
        {{"--update"}, {}, refusal, {}},
        // the folder is the value of --path, never the word after --update
        {{"--update", "/tmp"}, {}, refusal, {}},
        {{"--update", "--path"}, {}, refusal, {}},
        {{"--update", "--path", "/tmp/\xC0\xAF"}, {}, refusal, {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

// The shipped whitelist has no row for --update: the option counts as absent.
TEST(UpdateCommand, ShippedToolTreatsItAsAbsent) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string folder = writeSignatureFolder(tree);
    const RunResult refused = tree.runTool({"--update", "--path", folder});
    EXPECT_EQ(refused.out, tree.runTool({"--path", folder}).out);
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
