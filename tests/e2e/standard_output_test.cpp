// End-to-end cases of a document that cannot reach standard output whole: a full device, a
// relayed answer cut by an allocation that fails once output began, and a reader that went
// away, which ends the tool quietly as it always did, whatever the kit did with SIGPIPE, also
// for what is written from the kit's threads.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "testsupport/sanitizers.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const json kListingRequest = {{"CMD", "CMD_QUARANTINE"}, {"OPT", 1}};

// A listing many times larger than a piece the relay hands to the stream (64 KiB), members
// out of order, so that the relay is well into its output when a write fails.
json largeListingScenario() {
    std::string text = "[";
    for (int i = 0; i < 4000; ++i) {
        text += (i > 0 ? "," : "") + std::string(R"({"PATH":"/home/user/Downloads/setup_)") +
                std::to_string(i) + R"(.bin","INFODISCARD":"q)" + std::to_string(i) + "\"}";
    }
    return {{"useDefaults", true},
            {"requests", {{{"match", kListingRequest}, {"answers", answerText(text + "]")}}}}};
}

void answerLargeListing(ProductTree& tree) { tree.setScenario(largeListingScenario()); }

// The kit was released, and the failure recorded in the trace log, or not at all.
void expectEnd(const ProductTree& tree, const std::string& failure) {
    EXPECT_EQ(tree.journalCalls("DoUnitialize").size(), 1u) << tree.journalText();
    if (failure.empty()) {
        EXPECT_TRUE(linesWith(toolLog(tree), "Output not written whole").empty()) << toolLog(tree);
    } else {
        errorRecord(tree, "Output not written whole: " + failure, "KVELQXTOOLS_AREA_QX_TOOLS");
    }
}

// The run ended by itself with status 1 and told why in one line on standard error.
void expectTold(const RunResult& result, const std::string& reason) {
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "qx-tools: output not written whole: " + reason + "\n");
}

// Every way the tool prints: the version line, the help text, a document built whole, a
// relayed answer, a streamed one, trace records on the console. A buffered line fails only
// at the last flush; a relayed answer in the middle.
TEST(StandardOutput, FullDeviceIsToldOnStandardErrorWithStatusOne) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        bool unrestricted;
        std::vector<std::string> args;
    } cases[] = {
        {false, {"--version"}},
        {false, {"--help"}},
        {false, {"--status"}},
        {false, {"--quarantine", "--all"}},
        {false, {"--version", "--console_traces"}},
        {true, {"--talveraevents", "--showall"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        ProductTree tree;
        answerLargeListing(tree);
        tree.writeData("log/templog.a_1.log_rts", "22;first\n22;second\n");
        std::vector<std::string> args = c.args;
        args.push_back("--file_traces");
        const RunResult result = tree.runWithOutputTo(
            c.unrestricted ? unrestrictedToolPath() : toolPath(), args, "/dev/full");
        expectTold(result, "No space left on device");
        expectEnd(tree, "No space left on device");
    }
}

// An allocation that fails after the relay's first piece went out (the test build's seam):
// what went out is the start of the document, and the rest is told missing.
TEST(StandardOutput, AllocationFailureAfterOutputBeganIsTold) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    answerLargeListing(tree);
    const std::vector<std::string> args = {"--quarantine", "--all", "--file_traces"};
    const RunResult whole = tree.runUnrestricted(args);
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
    ASSERT_GT(whole.out.size(), 128u * 1024);

    ProductTree failing;
    answerLargeListing(failing);
    failing.setEnv("QX_TEST_RELAY_ALLOCATION_FAILS", "1");
    const RunResult cut = failing.runUnrestricted(args);
    expectTold(cut, "not enough memory");
    EXPECT_FALSE(cut.out.empty());
    EXPECT_LT(cut.out.size(), whole.out.size());
    EXPECT_EQ(whole.out.compare(0, cut.out.size(), cut.out), 0) << "not the document's start";
    expectEnd(failing, "not enough memory");
}

// Memory running out while a large answer is parsed or turned into the document: the same line
// and status as any memory failure, the record and the kit released, never an abort (while the
// first failure unwinds, destroying a large document allocates again, where nothing can catch
// it). The limits leave room for the stand-in, which reads the whole scenario in the tool's
// process, and not for the tool's documents; with less, the stand-in's own failure is the
// agent's answer. AddressSanitizer reserves far more address space than such limits at start.
TEST(StandardOutput, MemoryRunningOutIsToldNeverAnAbort) {
    QX_E2E_REQUIRE_ROOT();
    if (kAddressSanitizer) {
        GTEST_SKIP() << "an address-space limit leaves AddressSanitizer no room to start";
    }
    std::string areas;
    for (int i = 0; i < 400000; ++i) {
        areas += (i > 0 ? ",\"" : "\"") + std::string("VRGP_AREA_") + std::to_string(i) + "\":3";
    }
    std::string listing;
    for (int i = 0; listing.size() < 21u * 1000 * 1000; ++i) {
        listing += (i > 0 ? "," : "") + std::string(R"({"PATH":"/home/user/Downloads/setup_)") +
                   std::to_string(i) + R"(.bin","RESTORED":false,"INFODISCARD":"q)" +
                   std::to_string(i) + "\"}";
    }
    const struct {
        const char* name;
        std::string binary;
        std::vector<std::string> args;
        json request;
        std::string answer;
        const char* limit;
    } cases[] = {
        {"400,000 areas",
         toolPath(),
         {"--getloglevel"},
         {{"CMD", "CMD_LOGS"}, {"ACTION", 2}},
         "{\"AREAS\":{" + areas + "}}",
         "--as=120000000"},
        {"a 21 MB listing",
         unrestrictedToolPath(),
         {"--quarantine", "--notrestored"},
         kListingRequest,
         "[" + listing + "]",
         "--as=240000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProductTree tree;
        tree.setScenario(
            {{"useDefaults", true},
             {"requests", {{{"match", c.request}, {"answers", answerText(c.answer)}}}}});
        std::vector<std::string> args = {c.limit, "--", tree.programToRun(c.binary)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--file_traces");
        const RunResult result = tree.run("/usr/bin/prlimit", args);
        expectTold(result, "not enough memory");
        EXPECT_EQ(result.out, "");
        expectEnd(tree, "not enough memory");
    }
}

// A reader that left (qx-tools ... | head) is no failure to tell: exit status 0, nothing on
// standard error, the kit released, also when the relay is cut off half-way.
TEST(StandardOutput, ReaderThatWentAwayEndsTheToolQuietly) {
    QX_E2E_REQUIRE_ROOT();
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version", "--file_traces"}, {"--quarantine", "--all", "--file_traces"}}) {
        SCOPED_TRACE(args.front());
        ProductTree tree;
        answerLargeListing(tree);
        const RunResult result = tree.runWithClosedOutput(toolPath(), args);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        expectEnd(tree, "");
    }
}

// A kit that puts SIGPIPE back to its default action, when it is loaded, initialised or asked
// for the listing, changes nothing of that: the reader takes the first 100 bytes of a listing
// larger than the pipe holds and leaves.
TEST(StandardOutput, ReaderThatLeavesEndsTheToolQuietlyWhateverTheKitDidWithSigpipe) {
    QX_E2E_REQUIRE_ROOT();
    const json resetSigpipe = {{"defaultSigpipe", true}};
    for (const char* when : {"load", "initialize", "command"}) {
        SCOPED_TRACE(when);
        json scenario = largeListingScenario();
        if (std::string(when) == "load") {
            scenario["atLoad"] = resetSigpipe;
        } else if (std::string(when) == "initialize") {
            scenario["initialize"] = resetSigpipe;
        } else {
            scenario["requests"][0]["answers"][0].update(resetSigpipe);
        }
        ProductTree tree;
        tree.setScenario(scenario);
        const RunResult result =
            tree.runWithOutputReadUpTo(toolPath(), {"--quarantine", "--all", "--file_traces"}, 100);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out.size(), 100u);
        const std::vector<json> changes = tree.journalCalls("ProcessChange");
        ASSERT_EQ(changes.size(), 1u) << tree.journalText();
        EXPECT_EQ(changes[0]["when"], when);
        expectEnd(tree, "");
    }
}

// What the tool writes from a thread of the kit's, on which the scan's notifications arrive
// (the progress lines, the console traces of each notification), fails as any other write
// when the reader has left, also when that thread opens its mask to SIGPIPE and the kit puts
// its default action back: the tool ends quietly. The notification after the first waits
// until the reader has gone.
TEST(StandardOutput, ReaderThatLeavesEndsTheToolQuietlyWhateverTheKitsNotificationThreadDoes) {
    QX_E2E_REQUIRE_ROOT();
    // Larger than standard output's buffer, so that its console trace is written at once, on
    // the notification thread, as a progress line is.
    const json running = {{"CMD_NUMBER", 2},
                          {"COUNTER_CURRENT", 1},
                          {"TOTAL_ELEMENTS", 3},
                          {"PATH", std::string(8192, 'p')}};
    const json timeline = json::array({{{"notification", running}},
                                       {{"notification", running}, {"afterOutputClosed", true}},
                                       {{"notification", running}},
                                       {{"notification", {{"CMD_NUMBER", 1}}}}});
    const json resetSigpipe = {{"defaultSigpipe", true}};
    for (const char* written : {"--showprogress", "--console_traces"}) {
        for (const char* when : {"initialize", "command"}) {
            SCOPED_TRACE(std::string(written) + ", SIGPIPE at its default from " + when);
            json answer = {{"noResult", true}, {"timeline", timeline}};
            json scenario = {{"unblockInThreads", {SIGPIPE}},
                             {"requests",
                              {{{"match", {{"CMD", "CMD_SCAN"}, {"OPT", 0}}},
                                {"answers", json::array({answer})}}}}};
            if (std::string(when) == "initialize") {
                scenario["initialize"] = resetSigpipe;
            } else {
                scenario["requests"][0]["answers"][0].update(resetSigpipe);
            }
            ProductTree tree;
            tree.setScenario(scenario);
            const RunResult result = tree.runWithOutputReadUpTo(
                unrestrictedToolPath(), {"--scan", "--name", "N", "--path", "/p", written}, 1);
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.size(), 1u);
            EXPECT_EQ(tree.journalCalls("Callback").size(), 4u) << tree.journalText();
            EXPECT_EQ(tree.journalCalls("ProcessChange").size(), 1u) << tree.journalText();
            expectEnd(tree, "");
        }
    }
}

// A standard output closed when the tool starts (qx-tools ... >&-) is a failed write, as for
// cat, and no file the tool opens afterwards may take its number and receive what is printed:
// here the scan log, which would get the progress lines and the result document.
TEST(StandardOutput, ClosedStandardOutputIsToldAndNoFileTakesItsPlace) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const json timeline = json::array(
        {{{"notification", {{"CMD_NUMBER", 2}, {"COUNTER_CURRENT", 1}, {"TOTAL_ELEMENTS", 2}}}},
         {{"notification", {{"CMD_NUMBER", 1}}}, {"delayMs", 20}}});
    tree.answerRequests({{"CMD", "CMD_SCAN"}, {"OPT", 0}},
                        json::array({{{"noResult", true}, {"timeline", timeline}}}));
    const RunResult result = tree.runWithoutOutput(
        unrestrictedToolPath(),
        {"--scan", "--name", "N", "--path", "/p", "--showprogress", "--outputfile", "s.log"});
    expectTold(result, "Bad file descriptor");
    const std::string log = readFile(tree.root() + "/s.log");
    EXPECT_EQ(log.rfind("{\n    \"CMD_NUMBER\": 2,", 0), 0u) << log;
    EXPECT_EQ(log.find("Scan N:"), std::string::npos) << log;
    EXPECT_EQ(log.find("RESULT"), std::string::npos) << log;
    EXPECT_EQ(tree.journalCalls("DoUnitialize").size(), 1u) << tree.journalText();
}

}  // namespace
}  // namespace qx::test::e2e
