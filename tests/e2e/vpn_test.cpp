// End-to-end cases of --vpn through the test build: the request each sub-command sends, the
// documents printed for the agent's answers and failures, the refused command lines, and no
// trace of the password anywhere the tool writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Builds the expected CMD_VPN request: CMD and OPT come first, then update merges the given
// members, replacing any key of the same name. For example, vpnRequest(0, {{"User", "u"}}) gives
// {"CMD": "CMD_VPN", "OPT": 0, "User": "u"}. In these cases OPT is 0 for login, 1 start, 2 stop, 3
// getcurrentcountry, 4 getcountrylist, 5 gettrafficcounters and 6 getstatus.
json vpnRequest(int operation, const json& members) {
    json request = {{"CMD", "CMD_VPN"}, {"OPT", operation}};
    request.update(members);
    return request;
}

// The sub-commands other than login and start send only LocalUser, which holds the --user value or
// "" when that value is empty or absent.
json localUserRequest(int operation, const std::string& user) {
    return vpnRequest(operation, {{"LocalUser", user}});
}

// The document printed when a call fails, built from the tool's code and name with one fixed
// message.
std::string cannotGetValue(unsigned code, const std::string& name) {
    return errorObjectText(code, name, "Cannot get value.");
}

// The printed answer from the healthy agent for both --start and --getcurrentcountry.
const std::string kMadrid =
    printedText({{"CountryCity", "Madrid"}, {"CountryCode", "ES"}, {"CountryName", "Spain"}});
// This text has no final period. The command line with no sub-command at all prints "Invalid input
// params." with the period.
const std::string kMissingOption = invalidParametersText("Invalid input params");

using Case = SingleRequestCase;

// Every CMD_VPN request passes a result container; "Pass" is hidden by the stand-in's journal.
void expectVpnCases(const std::vector<Case>& cases) {
    // Each case lists the command line, the agent's answer (nullptr keeps the healthy default),
    // the exact text expected on output, and the CMD_VPN request expected to reach the agent, or
    // nullptr when none may be sent.
    expectSingleRequestCases({{"CMD", "CMD_VPN"}}, cases, Build::kUnrestricted, Container::kPassed);
}

TEST(VpnCommand, SubCommandsOnTheHealthyAgent) {
    QX_E2E_REQUIRE_ROOT();
    // The expected login requests hold "<redacted>" for Pass whatever was typed. A --user with an
    // empty value or no value gives LocalUser "". Valid UTF-8 such as "b\xc3\xb6" reaches
    // LocalUser unchanged.
    expectVpnCases({
        {{"--vpn", "--login", "--user", "me@vpn", "--pass", "pw"},
         nullptr,
         kResultOkText,
         vpnRequest(0, {{"User", "me@vpn"}, {"Pass", "<redacted>"}})},
        // The value of --user is the next word, whatever it is.
        {{"--vpn", "--login", "--user", "--pass", "pw"},
         nullptr,
         kResultOkText,
         vpnRequest(0, {{"User", "--pass"}, {"Pass", "<redacted>"}})},
        {{"--vpn", "--start", "--country", "ES", "--city", "Madrid", "--user", "alice"},
         nullptr,
         kMadrid,
         vpnRequest(1, {{"Country", "ES"}, {"City", "Madrid"}, {"LocalUser", "alice"}})},
        // --start stands before --getstatus, wherever the words are.
        {{"--vpn", "--getstatus", "--city", "Madrid", "--start", "--country", "ES"},
         nullptr,
         kMadrid,
         vpnRequest(1, {{"Country", "ES"}, {"City", "Madrid"}, {"LocalUser", ""}})},
        {{"--vpn", "--stop"}, nullptr, kResultOkText, localUserRequest(2, "")},
        {{"--vpn", "--stop", "--user", ""}, nullptr, kResultOkText, localUserRequest(2, "")},
        {{"--vpn", "--stop", "--user"}, nullptr, kResultOkText, localUserRequest(2, "")},
        {{"--vpn", "--getcurrentcountry", "--user", "b\xc3\xb6"},
         nullptr,
         kMadrid,
         localUserRequest(3, "b\xc3\xb6")},
        {{"--vpn", "--getcountrylist"},
         nullptr,
         R"({
  "CountryList": [
    {
      "CountryCity": "Madrid",
      "CountryCode": "ES",
      "CountryName": "Spain"
    },
    {
      "CountryCity": "Frankfurt",
      "CountryCode": "DE",
      "CountryName": "Germany"
    }
  ]
}
)",
         localUserRequest(4, "")},
        {{"--vpn", "--gettrafficcounters", "--user", "bob"},
         nullptr,
         "{\n  \"TrafficConsumed\": 0,\n  \"TrafficLimit\": 500\n}\n",
         localUserRequest(5, "bob")},
        {{"--vpn", "--getstatus"}, nullptr, "{\n  \"Status\": 0\n}\n", localUserRequest(6, "")},
    });
}

// Every case here expects nullptr for the request, so the tool must print its error without
// contacting the agent. A missing --user or --pass for login, or a missing --country or --city for
// start, gives kMissingOption. The same happens when the flag is the last word and so has no
// value.
TEST(VpnCommand, MissingOrUnusableOptionsSendNothing) {
    QX_E2E_REQUIRE_ROOT();
    expectVpnCases({
        {{"--vpn"}, nullptr, invalidParametersText("Invalid input params."), nullptr},
        {{"--vpn", "--user", "u", "--pass", "p"},
         nullptr,
         invalidParametersText("Invalid input params."),
         nullptr},
        {{"--vpn", "--login", "--user", "u"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--login", "--pass", "p"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--login", "--user", "u", "--pass"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--login", "--pass", "p", "--user"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--start", "--country", "ES"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--start", "--city", "Madrid"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--start", "--city", "Madrid", "--country"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--start", "--country", "ES", "--city"}, nullptr, kMissingOption, nullptr},
        // Text that is not UTF-8 cannot go into a request.
        {{"--vpn", "--login", "--user", "u", "--pass", "p\xff"}, nullptr, kMissingOption, nullptr},
        {{"--vpn", "--start", "--country", "\xc3", "--city", "x"},
         nullptr,
         kMissingOption,
         nullptr},
        {{"--vpn", "--getstatus", "--user", "\xed\xa0\x80"}, nullptr, kMissingOption, nullptr},
    });
}

// The agent's numbers are truncated to integers (10.9 prints 10, 2.9 prints 2). A TrafficLimit of
// -1 prints 4294967295, the value wrapped into 32 unsigned bits, while 1e10 lies beyond that range
// and gives ParsingError.
TEST(VpnCommand, AgentAnswersAndFailures) {
    QX_E2E_REQUIRE_ROOT();
    // The request sent does not depend on the answer, so each expected request is built once and
    // shared by the cases.
    const json status = localUserRequest(6, "");
    const json countries = localUserRequest(4, "");
    const json traffic = localUserRequest(5, "");
    const std::string parsingError = cannotGetValue(20, "ParsingError");
    // Agent codes map as follows: rc 31 gives 26 CredentialsExpired, 17 stays 17 ConnectionError
    // and 27 gives 1 UnknownError. An empty answer gives 12 InvalidState. A wrong member type, a
    // missing member, a non-object list entry, truncated JSON or a top level that is not an object
    // all give 20 ParsingError.
    expectVpnCases({
        {{"--vpn", "--getcountrylist"},
         answerText(R"({"CountryList": []})"),
         "{\n  \"CountryList\": []\n}\n",
         countries},
        {{"--vpn", "--gettrafficcounters"},
         answerText(R"({"TrafficConsumed": 10.9, "TrafficLimit": -1})"),
         "{\n  \"TrafficConsumed\": 10,\n  \"TrafficLimit\": 4294967295\n}\n",
         traffic},
        {{"--vpn", "--getstatus"},
         answerText(R"({"Status": 2.9})"),
         "{\n  \"Status\": 2\n}\n",
         status},
        {{"--vpn", "--getstatus"},
         json::array({{{"rc", 31}}}),
         cannotGetValue(26, "CredentialsExpired"),
         status},
        {{"--vpn", "--login", "--user", "u", "--pass", "p"},
         json::array({{{"rc", 17}}}),
         cannotGetValue(17, "ConnectionError"),
         vpnRequest(0, {{"User", "u"}, {"Pass", "<redacted>"}})},
        {{"--vpn", "--stop"},
         json::array({{{"rc", 27}}}),
         cannotGetValue(1, "UnknownError"),
         localUserRequest(2, "")},
        {{"--vpn", "--getstatus"}, answerText(""), cannotGetValue(12, "InvalidState"), status},
        {{"--vpn", "--start", "--country", "ES", "--city", "Madrid"},
         answerText(""),
         cannotGetValue(12, "InvalidState"),
         vpnRequest(1, {{"Country", "ES"}, {"City", "Madrid"}, {"LocalUser", ""}})},
        {{"--vpn", "--getcurrentcountry"},
         answerText(R"({"CountryName": "Spain", "CountryCity": "Madrid", "CountryCode": 34})"),
         parsingError,
         localUserRequest(3, "")},
        {{"--vpn", "--getcountrylist"},
         answerText(R"({"CountryList": {}})"),
         parsingError,
         countries},
        {{"--vpn", "--getcountrylist"},
         answerText(R"({"CountryList": [{"CountryCity": "Madrid", "CountryName": "Spain"}]})"),
         parsingError,
         countries},
        {{"--vpn", "--getcountrylist"},
         answerText(R"({"CountryList": [7]})"),
         parsingError,
         countries},
        {{"--vpn", "--getcountrylist"}, answerText("{\"CountryList\": ["), parsingError, countries},
        {{"--vpn", "--getstatus"}, answerText("[1]"), parsingError, status},
        {{"--vpn", "--getstatus"}, answerText("null"), parsingError, status},
        {{"--vpn", "--gettrafficcounters"},
         answerText(R"({"TrafficConsumed": 1e10, "TrafficLimit": 1})"),
         parsingError,
         traffic},
    });
}

// The kit's codes above 25 map onto the tool's names: 31 is CredentialsExpired, the others
// UnknownError.
TEST(VpnCommand, KitCodesAbove25) {
    QX_E2E_REQUIRE_ROOT();
    std::vector<Case> cases;
    // Six cases, rc 26 to 31 inclusive. Only 31 becomes CredentialsExpired (26), and the five
    // others become UnknownError (1).
    for (int rc = 26; rc <= 31; ++rc) {
        cases.push_back({{"--vpn", "--gettrafficcounters"},
                         json::array({{{"rc", rc}}}),
                         rc == 31 ? cannotGetValue(26, "CredentialsExpired")
                                  : cannotGetValue(1, "UnknownError"),
                         localUserRequest(5, "")});
    }
    expectVpnCases(cases);
}

TEST(VpnCommand, KitMissingIncompleteOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::string> args = {"--vpn", "--getstatus"};
    // With the kit removed, the output is the load error naming the install directory, followed by
    // DllNotLoaded (2).
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted(args).out,
              kitLoadErrorText(missing.installDir()) + cannotGetValue(2, "DllNotLoaded"));

    ProductTree incomplete;
    // A kit installed from simLibraryPath("DoCommandEx") also gives DllNotLoaded, but this time
    // without the load error text.
    incomplete.installKit(simLibraryPath("DoCommandEx"));
    EXPECT_EQ(incomplete.runUnrestricted(args).out, cannotGetValue(2, "DllNotLoaded"));

    ProductTree uninitialised;
    // When initialize answers rc 1, login reports UninitializedApiCall (6), and the empty
    // DoCommandEx journal shows that no request was ever sent.
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted({"--vpn", "--login", "--user", "u", "--pass", "p"}).out,
              cannotGetValue(6, "UninitializedApiCall"));
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

// With every trace on (every area at its finest level), neither the tool's output and log nor the
// stand-in's records (the kit's traces among them) hold the password, whether the agent accepts the
// login or refuses it.
TEST(VpnCommand, PasswordReachesNoTraceOutputOrJournal) {
    QX_E2E_REQUIRE_ROOT();
    // The quote and backslash would be escaped in JSON text, so a leak there would not match the
    // raw password. Its first six characters, "Pw-7f3", come before both of them and are searched
    // for as well.
    const std::string password = "Pw-7f3a9c\"q\\x";
    const std::vector<std::string> args = {"--vpn",         "--login",          "--user",
                                           "me@vpn",        "--pass",           password,
                                           "--file_traces", "--console_traces", "--verbose_traces"};
    ProductTree tree;
    // The first run gets the default answer and succeeds. After that, answerRequests makes every
    // CMD_VPN request answer rc 31, so the second run with the same arguments is refused.
    const RunResult accepted = tree.runUnrestricted(args);
    tree.answerRequests({{"CMD", "CMD_VPN"}}, {{{"rc", 31}}});
    const RunResult refused = tree.runUnrestricted(args);
    EXPECT_NE(accepted.out.find(kResultOkText), std::string::npos);
    EXPECT_NE(refused.out.find(cannotGetValue(26, "CredentialsExpired")), std::string::npos);

    const std::string log = toolLog(tree);
    const std::string journal = tree.journalText();
    // The traces were on: the operation's records and the kit's failure trace are there.
    EXPECT_NE(log.find("ENTER"), std::string::npos);
    EXPECT_NE(log.find("KVELQXTOOLS_AREA_VPN"), std::string::npos);
    EXPECT_NE(journal.find("\"ERROR: 31\\n\""), std::string::npos);
    // Exactly one DoCommandEx call is made per run.
    EXPECT_EQ(tree.journalCalls("DoCommandEx").size(), 2u);
    // The password, and its first half alone.
    for (const std::string& secret : {password, password.substr(0, 6)}) {
        for (const std::string* text :
             {&accepted.out, &accepted.err, &refused.out, &refused.err, &log, &journal}) {
            // The searched text is printed when a check fails, so the place of the leak is shown.
            EXPECT_EQ(text->find(secret), std::string::npos) << *text;
        }
    }
}

}  // namespace
}  // namespace qx::test::e2e
