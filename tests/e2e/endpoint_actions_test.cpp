// End-to-end cases of --actions: the auto-diagnostic refresh the shipped whitelist grants
// (healthy, failing, missing agent) and the refusals; through the unrestricted build every
// other action with its values, refusals and failures. The stand-in only records the
// requests: nothing here kills, quarantines or isolates anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

// Builds an actions request as the kit should receive it. CMD and OPT are written after the given
// members, so they override any CMD or OPT passed in, and all other members pass through
// unchanged.
json actionRequest(int operation, json members = json::object()) {
    members["CMD"] = "CMD_ACTIONS";
    members["OPT"] = operation;
    return members;
}

// Holds only the two members every action request carries, so an answer rule built on it picks out
// one operation whatever values the request adds.
json actionMatch(int operation) { return {{"CMD", "CMD_ACTIONS"}, {"OPT", operation}}; }

// Messages shared by several cases below. The connection one keeps its double space because the
// expected output is spelled out character for character.
const std::string kAdiagFailed = "Error updating product autodiagnostic";
const std::string kMd5NotSet = "Invalid param. --md5 param is not set";
const std::string kConnectionParsing =
    "Error parsing  --localPort or --remotePort or --opTimestamp params.";

TEST(EndpointActionsCommand, ShippedAutoDiagnosticRefreshAndRefusals) {
    QX_E2E_REQUIRE_ROOT();
    const std::string notAllowed = invalidParametersText("Command is not allowed");
    // Runs against the shipped build, where the refresh is granted and the other actions tried
    // here are refused. OPT 10 is sent whether the answer is unreadable text or carries rc 17,
    // which is reported as ConnectionError with the refresh message. A bare --actions names no
    // action and gets the generic invalid-param text. The refused actions expect no request at
    // all.
    const std::vector<CommandCase> cases = {
        {{"--actions", "--updateproductadiag"}, {}, kResultOkText, {actionRequest(10)}},
        // the answer is not read: text that is not JSON is no failure
        {{"--updateproductadiag", "--actions"},
         {answerRule(actionMatch(10), answerText("not json"))},
         kResultOkText,
         {actionRequest(10)}},
        {{"--actions", "--updateproductadiag"},
         {answerRule(actionMatch(10), {{{"rc", 17}}})},
         errorObjectText(17, "ConnectionError", kAdiagFailed),
         {actionRequest(10)}},
        {{"--actions"}, {}, invalidParametersText("Invalid param."), {}},
        // the grant is asked before any value is looked at
        {{"--actions", "--killprocess"}, {}, notAllowed, {}},
        {{"--actions", "--getprocessbymd5", "--md5", "M"}, {}, notAllowed, {}},
        {{"--actions", "--isolate", "--action", "bad"}, {}, notAllowed, {}},
        {{"--actions", "--enabled", "--get"}, {}, notAllowed, {}},
        // --restorequarantinefiles is tested before --updateproductadiag
        {{"--actions", "--updateproductadiag", "--restorequarantinefiles"}, {}, notAllowed, {}},
    };
    expectCommandCases(cases, Build::kShipped);
}

TEST(EndpointActionsCommand, KitMissingOrNotInitialised) {
    QX_E2E_REQUIRE_ROOT();
    // With the kit library removed, the tool first prints the load error naming installDir, then
    // the refresh error with code 2, DllNotLoaded.
    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(
        missing.runTool({"--actions", "--updateproductadiag"}).out,
        kitLoadErrorText(missing.installDir()) + errorObjectText(2, "DllNotLoaded", kAdiagFailed));

    // Here the kit loads, but its initialize answers rc 1, and the tool reports code 6,
    // UninitializedApiCall.
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runTool({"--actions", "--updateproductadiag"}).out,
              errorObjectText(6, "UninitializedApiCall", kAdiagFailed));
    // The journal must hold no DoCommandEx call, so no command reaches the kit after a failed
    // initialise.
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

TEST(EndpointActionsCommand, LookupsByMd5) {
    QX_E2E_REQUIRE_ROOT();
    // Process lookups use OPT 2 and file lookups OPT 4, and each carries the digest under MD5.
    const json byMd5 = actionRequest(2, {{"MD5", "abc"}});
    const json filesByMd5 = actionRequest(4, {{"MD5", "abc"}});
    // The first case shows how answers are reduced: PUID 18446744073709551615 (2^64−1) survives
    // whole, 7.5 is printed as 7, and the unknown member X is dropped. An entry lacking PATH fails
    // as ParsingError 20, and an rc such as 13 is passed on as the error code. A --md5 that is not
    // valid UTF-8 is refused before any request.
    const std::vector<CommandCase> cases = {
        {{"--actions", "--getprocessbymd5", "--md5", "abc"},
         {answerRule(actionMatch(2), answerText(R"([{"PUID": 18446744073709551615, "MD5": "abc",
                                                      "PATH": "/usr/bin/a", "X": 1},
                                                     {"PUID": 7.5, "MD5": "abc", "PATH": "/b"}])"))},
         printedText(json::parse(R"([{"MD5": "abc", "PATH": "/usr/bin/a",
                                      "PUID": 18446744073709551615},
                                     {"MD5": "abc", "PATH": "/b", "PUID": 7}])")),
         {byMd5}},
        {{"--actions", "--getprocessbymd5", "--md5", "abc"}, {}, "[]\n", {byMd5}},
        // an answer that is no array finds nothing
        {{"--actions", "--getprocessbymd5", "--md5", "abc"},
         {answerRule(actionMatch(2), answerText("{}"))},
         "[]\n",
         {byMd5}},
        {{"--actions", "--getprocessbymd5", "--md5", "abc"},
         {answerRule(actionMatch(2), answerText(R"([{"PUID": 1, "MD5": "abc"}])"))},
         errorObjectText(20, "ParsingError", "Cannot get process by md5."),
         {byMd5}},
        {{"--actions", "--getprocessbymd5", "--md5", "abc"},
         {answerRule(actionMatch(2), {{{"rc", 13}}})},
         errorObjectText(13, "Mismatch", "Cannot get process by md5."),
         {byMd5}},
        // --getprocessbymd5 is tested before --killprocess
        {{"--actions", "--killprocess", "--getprocessbymd5", "--md5", "abc"}, {}, "[]\n", {byMd5}},
        {{"--actions", "--getprocessbymd5"}, {}, invalidParametersText(kMd5NotSet), {}},
        {{"--actions", "--getprocessbymd5", "--md5", "\xE2\x82"},
         {},
         invalidParametersText("Invalid value for --md5 param."),
         {}},
        {{"--actions", "--getfilesbymd5", "--md5", "abc"},
         {answerRule(actionMatch(4), answerText(R"([{"PATH": "/x"}, {"PATH": "/y z"}])"))},
         printedText(json::parse(R"([{"PATH": "/x"}, {"PATH": "/y z"}])")),
         {filesByMd5}},
        {{"--actions", "--getfilesbymd5", "--md5", "abc"},
         {answerRule(actionMatch(4), {{{"rc", 7}}})},
         errorObjectText(7, "InsufficientPrivileges", "Cannot get files by md5."),
         {filesByMd5}},
        {{"--actions", "--getfilesbymd5", "--md5"}, {}, invalidParametersText(kMd5NotSet), {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(EndpointActionsCommand, KillQuarantineAndRestore) {
    QX_E2E_REQUIRE_ROOT();
    // Kill goes out as OPT 5, quarantine as OPT 7 and restore as OPT 6. With --md5 set, PUID is
    // sent as 0 even when --puid is given; without it, MD5 is sent empty. A --puid of -1 arrives
    // as 18446744073709551615, which is -1 wrapped into 64 unsigned bits. A --puid with no value
    // gets the --md5 message. The quarantine case prints the same INFODISCARD value the restore
    // case sends.
    const std::vector<CommandCase> cases = {
        // with --md5 the process is named by its digest alone
        {{"--actions", "--killprocess", "--md5", "abc", "--puid", "9"},
         {},
         kResultOkText,
         {actionRequest(5, {{"MD5", "abc"}, {"PUID", 0}})}},
        {{"--actions", "--killprocess", "--puid", "123"},
         {},
         kResultOkText,
         {actionRequest(5, {{"MD5", ""}, {"PUID", 123}})}},
        {{"--actions", "--killprocess", "--puid", "-1"},
         {},
         kResultOkText,
         {actionRequest(5, {{"MD5", ""}, {"PUID", 18446744073709551615u}})}},
        {{"--actions", "--killprocess", "--puid", "pid"},
         {},
         invalidParametersText("Invalid value for --puid param."),
         {}},
        {{"--actions", "--killprocess", "--puid"}, {}, invalidParametersText(kMd5NotSet), {}},
        {{"--actions", "--killprocess", "--puid", "5"},
         {answerRule(actionMatch(5), {{{"rc", 5}}})},
         errorObjectText(5, "ElementNotFound", "Cannot kill process"),
         {actionRequest(5, {{"MD5", ""}, {"PUID", 5}})}},
        {{"--actions", "--movefiletoquarantine", "--path", "/tmp/a b"},
         {},
         printedText({{"INFODISCARD", "0x5A3F0C22"}}),
         {actionRequest(7, {{"MD5", ""}, {"PATH", "/tmp/a b"}})}},
        {{"--actions", "--movefiletoquarantine", "--md5", "abc"},
         {answerRule(actionMatch(7), {{{"rc", 10}}})},
         errorObjectText(10, "PathNotFound", "Cannot move file to quarantine"),
         {actionRequest(7, {{"MD5", "abc"}, {"PATH", ""}})}},
        {{"--actions", "--movefiletoquarantine"},
         {},
         invalidParametersText("Invalid param. --md5 or --path param is not set"),
         {}},
        {{"--actions", "--movefiletoquarantine", "--path", "/tmp/\xC0\xAF"},
         {},
         invalidParametersText("Invalid value for --path param."),
         {}},
        {{"--actions", "--restorequarantinefiles", "--infodiscard", "0x5A3F0C22"},
         {},
         kResultOkText,
         {actionRequest(6, {{"INFODISCARD", "0x5A3F0C22"}})}},
        {{"--actions", "--restorequarantinefiles", "--infodiscard", "Q"},
         {answerRule(actionMatch(6), {{{"rc", 5}}})},
         errorObjectText(5, "ElementNotFound", "Cannot restore quarantine files by infodiscard"),
         {actionRequest(6, {{"INFODISCARD", "Q"}})}},
        {{"--actions", "--restorequarantinefiles"},
         {},
         invalidParametersText("Invalid param. --infodiscard param is not set"),
         {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(EndpointActionsCommand, RemoteDesktopAndXdr) {
    QX_E2E_REQUIRE_ROOT();
    const std::string invalidInput = invalidParametersText("Invalid input params.");
    // RDP unlock is OPT 8, and its rc 31 is reported as code 26, CredentialsExpired. The XDR
    // status is read with OPT 13 and set with OPT 12; with both --get and --set, the read is what
    // is sent. A read answer without RESULT_VALUE fails as InternalError 18, and rc 0 flagged
    // noResult fails as ParsingError 20. Set accepts true, TRUE and FALSE but refuses True.
    const std::vector<CommandCase> cases = {
        {{"--actions", "--unlockRDP"}, {}, kResultOkText, {actionRequest(8)}},
        {{"--actions", "--unlockRDP"},
         {answerRule(actionMatch(8), {{{"rc", 31}}})},
         errorObjectText(26, "CredentialsExpired", "Error unlocking RDP"),
         {actionRequest(8)}},
        {{"--actions", "--enabled", "--get"},
         {},
         printedText({{"RESULT", false}}),
         {actionRequest(13)}},
        {{"--actions", "--enabled", "--get", "--set", "TRUE"},
         {answerRule(actionMatch(13), answerText(R"({"RESULT_VALUE": true})"))},
         printedText({{"RESULT", true}}),
         {actionRequest(13)}},
        {{"--actions", "--enabled", "--get"},
         {answerRule(actionMatch(13), answerText("{}"))},
         errorObjectText(18, "InternalError", "Cannot get xdr status"),
         {actionRequest(13)}},
        {{"--actions", "--enabled", "--get"},
         {answerRule(actionMatch(13), {{{"rc", 0}, {"noResult", true}}})},
         errorObjectText(20, "ParsingError", "Cannot get xdr status"),
         {actionRequest(13)}},
        {{"--actions", "--enabled", "--set", "true"},
         {},
         kResultOkText,
         {actionRequest(12, {{"VALUE", true}})}},
        {{"--actions", "--enabled", "--set", "FALSE"},
         {answerRule(actionMatch(12), {{{"rc", 4}}})},
         errorObjectText(4, "InvalidParameters", "Cannot set XDR status"),
         {actionRequest(12, {{"VALUE", false}})}},
        {{"--actions", "--enabled", "--set", "True"},
         {},
         invalidParametersText("Invalid value for debugtraces params."),
         {}},
        {{"--actions", "--enabled", "--set"}, {}, invalidInput, {}},
        {{"--actions", "--enabled"}, {}, invalidInput, {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(EndpointActionsCommand, Isolation) {
    QX_E2E_REQUIRE_ROOT();
    // Turning isolation off is ACTION 2. Every list member is still sent, as an empty string and
    // empty arrays.
    const json turnOff = actionRequest(9, {{"ACTION", 2},
                                           {"USER_MSG", ""},
                                           {"PROGRAM_EXCL", json::array()},
                                           {"OWN_INCLUSIONS", json::array()},
                                           {"THIRD_EXCLUSIONS", json::array()}});
    const json turnOn = actionRequest(
        9,
        {{"ACTION", 1},
         {"USER_MSG", "Isolated by IT"},
         {"PROGRAM_EXCL",
          {{{"PATH", "/usr/bin/a"}, {"RULE_ID", "R1"}}, {{"PATH", "/opt/b"}, {"RULE_ID", "R2"}}}},
         {"OWN_INCLUSIONS", {"10.0.0.1", "", "host"}},
         {"THIRD_EXCLUSIONS", {"t1"}}});
    // A program exclusion must be exactly path|rule: a lone path, a third field, or an empty item
    // between commas all get this text.
    const std::string badPrograms = invalidParametersText("Invalid value for --programExcl param.");
    // The lowercase turn_on is refused as an action value. --userMsg and --thirdExcl values that
    // are not valid UTF-8 are refused with their own messages, and no request is expected.
    const std::vector<CommandCase> cases = {
        {{"--actions", "--isolate", "--action", "TURN_OFF"}, {}, kResultOkText, {turnOff}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--userMsg", "Isolated by IT",
          "--programExcl", "/usr/bin/a|R1,/opt/b|R2", "--ownExcl", "10.0.0.1||host", "--thirdExcl",
          "t1"},
         {},
         kResultOkText,
         {turnOn}},
        {{"--actions", "--isolate", "--action", "TURN_OFF"},
         {answerRule(actionMatch(9), {{{"rc", 12}}})},
         errorObjectText(12, "InvalidState", "Cannot doing isolate operation"),
         {turnOff}},
        {{"--actions", "--isolate"}, {}, invalidParametersText("Invalid params."), {}},
        {{"--actions", "--isolate", "--action", "turn_on"},
         {},
         invalidParametersText("Invalid value for --action param."),
         {}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--programExcl", "/usr/bin/a"},
         {},
         badPrograms,
         {}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--programExcl", "/a|R1|x"},
         {},
         badPrograms,
         {}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--programExcl", "/a|R1,,/b|R2"},
         {},
         badPrograms,
         {}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--userMsg", "caf\xE9"},
         {},
         invalidParametersText("Invalid value for --userMsg param."),
         {}},
        {{"--actions", "--isolate", "--action", "TURN_ON", "--thirdExcl", "\xFF"},
         {},
         invalidParametersText("Invalid value for --thirdExcl param."),
         {}},
    };
    expectCommandCases(cases, Build::kUnrestricted);
}

TEST(EndpointActionsCommand, ProcessesByNetworkConnection) {
    QX_E2E_REQUIRE_ROOT();
    // Puts the action's two switches before the given options, so line({}) is the action with no
    // values.
    const auto line = [](std::vector<std::string> extra) {
        std::vector<std::string> args = {"--actions", "--getprocessbynetworkconnection"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Options alternate with their values, so every option sits at an even index and its value at
    // the next one. The with and without helpers below rely on this layout.
    const std::vector<std::string> full = {
        "--localIP",     "192.168.1.5", "--remoteIP",  "fe80::1", "--direction",  "INCOMING",
        "--addressType", "IPV6",        "--localPort", "80abc",   "--remotePort", "-1",
        "--opTimestamp", "1700000000"};
    // What full should produce: INCOMING is DIRECTION 2 and IPV6 is ADDRESS_TYPE 2. The port
    // "80abc" is read up to its digits as 80, and the remote port -1 wraps to 4294967295, which is
    // 2^32−1.
    const json request = actionRequest(3, {{"LOCAL_IP", "192.168.1.5"},
                                           {"REMOTE_IP", "fe80::1"},
                                           {"DIRECTION", 2},
                                           {"ADDRESS_TYPE", 2},
                                           {"LOCAL_PORT", 80},
                                           {"REMOTE_PORT", 4294967295u},
                                           {"OP_TIME", 1700000000}});
    // The same connection with the other direction and address family, and other values.
    std::vector<std::string> outgoing = full;
    // Indexes 5, 7 and 13 are the values of --direction, --addressType and --opTimestamp. OUTGOING
    // and IPV4 both map to 1, and timestamp 18446744073709551615 (2^64−1) is expected at the kit
    // as -1.
    outgoing[5] = "OUTGOING";
    outgoing[7] = "IPV4";
    outgoing[13] = "18446744073709551615";
    // The copy keeps the IPs and ports of request, so only the three changed members differ.
    json outgoingRequest = request;
    outgoingRequest["DIRECTION"] = 1;
    outgoingRequest["ADDRESS_TYPE"] = 1;
    outgoingRequest["OP_TIME"] = -1;

    const std::string parsing = invalidParametersText(kConnectionParsing);
    // Copies full without one option and its value, walking the pairs two at a time. An option
    // that is not present leaves full unchanged.
    const auto without = [&full](const std::string& option) {
        std::vector<std::string> args;
        for (std::size_t i = 0; i < full.size(); i += 2) {
            if (full[i] != option) {
                args.push_back(full[i]);
                args.push_back(full[i + 1]);
            }
        }
        return args;
    };
    // Copies full with one option's value replaced, leaving the option in its place and every
    // other pair untouched.
    const auto with = [&full](const std::string& option, const std::string& value) {
        std::vector<std::string> args = full;
        for (std::size_t i = 0; i < args.size(); i += 2) {
            if (args[i] == option) {
                args[i + 1] = value;
            }
        }
        return args;
    };
    // Failures of the numeric values share one parsing message. A local port of 2147483648 (2^31)
    // is refused, though "80abc" is accepted. 18446744073709551616 (2^64) overflows the timestamp.
    // A missing remote IP, or a local IP that is not UTF-8, fails the same way. Lowercase
    // direction, mixed-case address type, and a missing direction or address type each get their
    // own message. A PUID of true fails as ParsingError 20.
    const std::vector<CommandCase> cases = {
        {line(full),
         {answerRule(actionMatch(3), answerText(R"([{"PUID": 4, "MD5": "m", "PATH": "/p"}])"))},
         printedText(json::parse(R"([{"MD5": "m", "PATH": "/p", "PUID": 4}])")),
         {request}},
        {line(outgoing), {}, "[]\n", {outgoingRequest}},
        {line(full),
         {answerRule(actionMatch(3), {{{"rc", 17}}})},
         errorObjectText(17, "ConnectionError", "Cannot get process by network connection data."),
         {request}},
        {line(full),
         {answerRule(actionMatch(3), answerText(R"([{"PUID": true, "MD5": "m", "PATH": "/p"}])"))},
         errorObjectText(20, "ParsingError", "Cannot get process by network connection data."),
         {request}},
        {line({}), {}, invalidParametersText("Invalid params."), {}},
        {line({"--localIP"}), {}, invalidParametersText("Invalid params."), {}},
        {line(with("--direction", "incoming")),
         {},
         invalidParametersText("Invalid value for --direction param."),
         {}},
        {line(without("--direction")),
         {},
         invalidParametersText("Invalid param. --direction param is not set"),
         {}},
        {line(with("--addressType", "IPv4")),
         {},
         invalidParametersText("Invalid value for --addressType param."),
         {}},
        {line(without("--addressType")),
         {},
         invalidParametersText("Invalid param. --addressType param is not set"),
         {}},
        {line(with("--localPort", "2147483648")), {}, parsing, {}},
        {line(with("--remotePort", "port")), {}, parsing, {}},
        {line(with("--opTimestamp", "18446744073709551616")), {}, parsing, {}},
        {line(without("--opTimestamp")), {}, parsing, {}},
        {line(without("--localPort")), {}, parsing, {}},
        {line(without("--remoteIP")), {}, parsing, {}},
        {line(with("--localIP", "\xF5")), {}, parsing, {}},
    };
    // Runs against the unrestricted build, where this lookup is granted, unlike in the shipped
    // build.
    expectCommandCases(cases, Build::kUnrestricted);
}

}  // namespace
}  // namespace qx::test::e2e
