/*
 * Tests CAgentInformation against the scripted kit of WrapperFixture. Each test registers rules
 * that match a request by CMD (and OPT) and give their answers in turn, then readies the kit and
 * queries it. The checks cover return codes, out-parameters that must be written or kept, the
 * nlohmann type errors that leave a query, and the request text sent. A last test checks
 * isProtectionAgentModuleListed with a temporary modules file and a stub that records the commands
 * run.
 */
#include "kit/agent_information.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"
#include "testsupport/json_type_error.h"

namespace qx {
namespace {

using nlohmann::json;
using test::typeErrorOf;

// Every query in a test uses the same m_info, so queries take the rule's answers in the order they
// are called.
class AgentInformationTest : public test::WrapperFixture {
  protected:
    // The process-wide kit, answering the status request with these reports in turn.
    void statusAnswers(const std::vector<json>& reports) {
        // Each report is wrapped as {"json": report}, the answer form the fixture hands back as
        // the kit's result.
        std::vector<json> answers;
        for (const json& report : reports) {
            answers.push_back({{"json", report}});
        }
        useRules({rule({{"CMD", "CMD_GET_STATUS"}}, answers)});
        readyKit();
    }
    // A single answer, for a query that sends CMD_PRODUCT with OPT 1.
    void productAnswer(const json& info) {
        useRules({rule({{"CMD", "CMD_PRODUCT"}, {"OPT", 1}}, {{{"json", info}}})});
        readyKit();
    }

    CAgentInformation m_info;
};

// No rules are registered and readyKit is not called, so every query must fall back to its fixed
// answer.
TEST_F(AgentInformationTest, WithoutAKitEveryQueryGivesItsFixedAnswer) {
    EXPECT_FALSE(m_info.isHostDaemonRunning());
    EXPECT_FALSE(m_info.isEngineDaemonRunning());
    bool answered = false;
    bool running = true;
    EXPECT_EQ(m_info.getHostDaemonRunning(&answered, &running), 0);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(running);

    std::uint64_t number = 99;
    std::string text = "kept";
    EXPECT_EQ(m_info.getProductId(&number), 1);
    EXPECT_EQ(m_info.getProductMuid(&text), 1);
    EXPECT_EQ(m_info.getProductVersion(&text), 1);
    EXPECT_EQ(m_info.getSignatureUpdateDate(&number), 1);
    EXPECT_EQ(number, 99u);
    EXPECT_EQ(text, "kept");

    // Member pointers let all four module queries share one set of checks. The starting values
    // equal the expected ones.
    int (CAgentInformation::*const states[])(bool*, bool*) = {
        &CAgentInformation::getWebAccessControlState, &CAgentInformation::getWebProtectionState,
        &CAgentInformation::getAntivirusState, &CAgentInformation::getTalveraState};
    for (const auto state : states) {
        bool activated = true;
        running = false;
        EXPECT_EQ((m_info.*state)(&activated, &running), 0);
        EXPECT_TRUE(activated);
        EXPECT_FALSE(running);
    }
}

// When written is false, both outputs must keep their starting values, which are the opposites of
// activated and running.
struct ModuleCase {
    const char* name;
    json report;
    bool activated;  // afterwards, both starting from the opposite of the expected (or kept)
    bool running;
    bool written;
};

// The reports are queued in case order and each query sends one status request, so each case gets
// its own report. A switched-off module reads as running only when KVELHOSTD reports RUNNING true.
// An absent or non-object module returns 0 and writes nothing.
TEST_F(AgentInformationTest, ModuleStateCountsASwitchedOffModuleAsRunningWhileTheHostRuns) {
    const ModuleCase cases[] = {
        {"off while the host runs", json::parse(R"({"AV": {"ACTIVATED": false, "RUNNING": false},
                                                    "KVELHOSTD": {"RUNNING": true}})"),
         false, true, true},
        {"off while the host is stopped",
         json::parse(R"({"AV": {"ACTIVATED": false, "RUNNING": false},
                         "KVELHOSTD": {"RUNNING": false}})"),
         false, false, true},
        {"on: the module's own state", json::parse(R"({"AV": {"ACTIVATED": true, "RUNNING": false},
                         "KVELHOSTD": {"RUNNING": true}})"),
         true, false, true},
        {"host without RUNNING counts as stopped",
         json::parse(R"({"AV": {"ACTIVATED": false, "RUNNING": false}, "KVELHOSTD": {}})"), false,
         false, true},
        {"module absent", json::parse(R"({"KVELHOSTD": {"RUNNING": true}})"), false, false, false},
        {"module not an object", json::parse(R"({"AV": true, "KVELHOSTD": {"RUNNING": true}})"),
         false, false, false},
    };
    std::vector<json> reports;
    for (const ModuleCase& c : cases) {
        reports.push_back(c.report);
    }
    statusAnswers(reports);
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool activated = !c.activated;
        bool running = !c.running;
        EXPECT_EQ(m_info.getAntivirusState(&activated, &running), 0);
        EXPECT_EQ(activated, c.written ? c.activated : !c.activated);
        EXPECT_EQ(running, c.written ? c.running : !c.running);
    }
    // Requests are recorded as JSON printed with a four-space indent; front() is the first one
    // sent.
    EXPECT_EQ(sentRequests().front(), "{\n    \"CMD\": \"CMD_GET_STATUS\"\n}");
}

// Each query takes the next report in turn. The errors are checked by their nlohmann ids through
// typeErrorOf, and the outputs must still hold their starting false.
TEST_F(AgentInformationTest, ModuleStateRaisesTheLibrarysErrorsAndWritesNothing) {
    statusAnswers({json::parse(R"({"WEB_PROTECTION": {"ACTIVATED": true}})"),
                   json::parse(R"({"WEB_PROTECTION": {"ACTIVATED": true, "RUNNING": true},
                                   "KVELHOSTD": "up"})"),
                   json::parse(R"({"WEB_PROTECTION": {"ACTIVATED": true, "RUNNING": "yes"},
                                   "KVELHOSTD": {"RUNNING": true}})")});
    bool activated = false;
    bool running = false;
    const auto query = [&] { m_info.getWebProtectionState(&activated, &running); };
    EXPECT_EQ(typeErrorOf(query), 306);  // value() on a missing host daemon entry
    EXPECT_EQ(typeErrorOf(query), 306);  // and on one that is not an object
    EXPECT_EQ(typeErrorOf(query), 302);  // RUNNING not a boolean
    EXPECT_FALSE(activated);
    EXPECT_FALSE(running);
}

// The queries take the reports in order. Reports three and four go to getHostDaemonRunning and to
// an engine entry that is a string. Reports five and six both lack the daemons: a missing engine
// entry gives false, while a missing host entry throws. Report seven is a host string, and report
// eight an engine entry without RUNNING.
TEST_F(AgentInformationTest, DaemonQueriesReadTheStatusReport) {
    // One report per query, in call order.
    statusAnswers({json::parse(R"({"KVELHOSTD": {"RUNNING": true}})"),
                   json::parse(R"({"ZOLVEX_DAEMON": {"RUNNING": true}})"),
                   json::parse(R"({"KVELHOSTD": {"RUNNING": false}})"),
                   json::parse(R"({"ZOLVEX_DAEMON": "running"})"), json::parse(R"({"AV": {}})"),
                   json::parse(R"({"AV": {}})"), json::parse(R"({"KVELHOSTD": "up"})"),
                   json::parse(R"({"ZOLVEX_DAEMON": {}})")});
    EXPECT_TRUE(m_info.isHostDaemonRunning());
    EXPECT_TRUE(m_info.isEngineDaemonRunning());
    bool answered = false;
    bool running = true;
    EXPECT_EQ(m_info.getHostDaemonRunning(&answered, &running), 0);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(running);
    EXPECT_FALSE(m_info.isEngineDaemonRunning());                          // not an object
    EXPECT_FALSE(m_info.isEngineDaemonRunning());                          // absent: no error
    EXPECT_EQ(typeErrorOf([&] { m_info.isHostDaemonRunning(); }), 302);    // host absent
    EXPECT_EQ(typeErrorOf([&] { m_info.isHostDaemonRunning(); }), 305);    // not an object
    EXPECT_EQ(typeErrorOf([&] { m_info.isEngineDaemonRunning(); }), 302);  // no RUNNING
}

// When raises is not null, a type_error is expected instead of a return code, and id must still be
// 99.
struct ProductCase {
    const char* name;
    json info;
    int rc;
    std::uint64_t id;  // afterwards, starting from 99
    const char* raises;
};

// The ID is cut to 32 bits: 4294967297 is 2^32 + 1, so 1 is kept. 7.9 is truncated to 7, and true
// counts as 1. 1e20, null and a missing ID return 1 with id unchanged, while a text ID throws.
TEST_F(AgentInformationTest, ProductIdIsA32BitNumber) {
    const ProductCase cases[] = {
        {"plain", json::parse(R"({"ID": 112})"), 0, 112, nullptr},
        {"wider integer keeps its low bits", json::parse(R"({"ID": 4294967297})"), 0, 1, nullptr},
        {"fraction truncated", json::parse(R"({"ID": 7.9})"), 0, 7, nullptr},
        {"boolean", json::parse(R"({"ID": true})"), 0, 1, nullptr},
        {"float out of range", json::parse(R"({"ID": 1e20})"), 1, 99, nullptr},
        {"null", json::parse(R"({"ID": null})"), 1, 99, nullptr},
        {"missing", json::parse(R"({"VERSION": "1"})"), 1, 99, nullptr},
        {"text", json::parse(R"({"ID": "112"})"), 0, 99, "type_error"},
    };
    std::vector<json> answers;
    for (const ProductCase& c : cases) {
        answers.push_back({{"json", c.info}});
    }
    // Answers the extra query after the cases with kit code 17, so getProductId returns 1 and
    // keeps 99.
    answers.push_back({{"rc", 17}});
    useRules({rule({{"CMD", "CMD_PRODUCT"}, {"OPT", 1}}, answers)});
    readyKit();
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t id = 99;
        if (c.raises != nullptr) {
            EXPECT_THROW(m_info.getProductId(&id), json::type_error);
        } else {
            EXPECT_EQ(m_info.getProductId(&id), c.rc);
        }
        EXPECT_EQ(id, c.id);
    }
    std::uint64_t id = 99;
    EXPECT_EQ(m_info.getProductId(&id), 1);
    EXPECT_EQ(sentRequests().front(), "{\n    \"CMD\": \"CMD_PRODUCT\",\n    \"OPT\": 1\n}");
}

// Each query takes the next answer in turn, so the VERSION in the first answer goes to the first
// MUID query and never reaches getProductVersion.
TEST_F(AgentInformationTest, ProductTextsAreStrings) {
    useRules({rule({{"CMD", "CMD_PRODUCT"}, {"OPT", 1}},
                   {{{"json", {{"MUID", "4F9A"}, {"VERSION", "4.2.0.118"}}}},
                    {{"json", {{"MUID", nullptr}}}},
                    {{"json", {{"MUID", 5}}}}})});
    readyKit();
    std::string muid = "kept";
    std::string version = "kept";
    EXPECT_EQ(m_info.getProductMuid(&muid), 0);
    EXPECT_EQ(muid, "4F9A");
    muid = "kept";
    EXPECT_EQ(m_info.getProductMuid(&muid), 1);
    EXPECT_EQ(m_info.getProductVersion(&version), 1);
    EXPECT_THROW(m_info.getProductMuid(&muid), json::type_error);
    EXPECT_EQ(muid, "kept");
    EXPECT_EQ(version, "kept");
}

// The second answer carries kit code 17, so the query returns 1 and keeps the date. Milliseconds
// wrap modulo 2^64: (2^64 - 1) × 1000 becomes 2^64 - 1000 = 18446744073709550616.
TEST_F(AgentInformationTest, SignatureUpdateDateIsZeroOnlyWhenTheKitAnswered) {
    useRules({rule({{"CMD", "CMD_UPDATES"}, {"OPT", 0}},
                   {{{"json", {{"DATE", 1700000000}}}}, {{"rc", 17}}})});
    readyKit();
    std::uint64_t date = 0;
    EXPECT_EQ(m_info.getSignatureUpdateDate(&date), 0);
    EXPECT_EQ(date, 1700000000u);
    EXPECT_EQ(m_info.getSignatureUpdateDate(&date), 1);
    EXPECT_EQ(date, 1700000000u);
    EXPECT_EQ(m_info.secondsToMilliseconds(5), 5000u);
    EXPECT_EQ(m_info.secondsToMilliseconds(18446744073709551615ull), 18446744073709550616ull);
}

// No rules are registered, so the fixture's default answers apply; the test expects them to report
// both daemons and Talvera running, and a product version.
TEST_F(AgentInformationTest, HealthyAgentRunsEverything) {
    readyKit();
    EXPECT_TRUE(m_info.isHostDaemonRunning());
    EXPECT_TRUE(m_info.isEngineDaemonRunning());
    bool activated = false;
    bool running = false;
    EXPECT_EQ(m_info.getTalveraState(&activated, &running), 0);
    EXPECT_TRUE(activated && running);
    std::string version;
    EXPECT_EQ(m_info.getProductVersion(&version), 0);
    EXPECT_FALSE(version.empty());
}

// darwin selects the fallback command, and commandOutput is what the stub returns when that
// command runs.
struct ModuleListCase {
    const char* name;
    const char* modules;  // content of the modules file, or null when there is none
    bool darwin;
    std::string commandOutput;
    bool loaded;
    const char* command;  // the command that must run, or null when none may
};

// The modules file is read first; a listed module gives true without any command. Otherwise
// exactly one command runs, lsmod or (on Darwin) kextstat piped to grep. In these cases an empty
// output means not loaded, and any other output, even "x", means loaded.
TEST(ProtectionAgentModule, ModulesFileFirstThenTheCommand) {
    const ModuleListCase cases[] = {
        {"listed", "ext4 1 0 - Live\nprotection_agent 2 0 - Live\n", false, "", true, nullptr},
        {"not listed, lsmod silent", "ext4 1 0 - Live\n", false, "", false,
         "lsmod | grep protection_agent"},
        {"not listed, lsmod finds it", "ext4 1 0 - Live\n", false, "protection_agent 2 0\n", true,
         "lsmod | grep protection_agent"},
        {"no file", nullptr, false, "", false, "lsmod | grep protection_agent"},
        {"no file on Darwin", nullptr, true, "x", true, "kextstat | grep protection_agent"},
    };
    for (const ModuleListCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // dir.file gives a path inside the temporary folder that is never written, so the file is
        // missing.
        const std::string path =
            c.modules != nullptr ? dir.write("modules", c.modules) : dir.file("absent");
        std::vector<std::string> ran;
        // The stub records every command, so the test can check that exactly the expected one ran,
        // or none.
        const bool loaded =
            isProtectionAgentModuleListed(path, c.darwin, [&](const std::string& command) {
                ran.push_back(command);
                return c.commandOutput;
            });
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(ran, c.command != nullptr ? std::vector<std::string>{c.command}
                                            : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace qx
