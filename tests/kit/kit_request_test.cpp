/*
 * Drives the request helpers and their thin wrappers against a loaded kit whose scenario answers
 * each request, then reads back what the journal recorded. A scenario's requests entry matches on
 * CMD and OPT and serves its answers one per call, in order. Each wrapper builds a JSON request,
 * sends it through DoCommandEx and parses the answer into the caller's output. The tests pin down
 * the request text, how return codes and empty or malformed answers are reported or traced, how a
 * secret is spliced into request text, how answers are parsed, and that SIGPIPE and SIGXFSZ stay
 * ignored whatever the kit does.
 */
#include "kit/kit_request.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "kit/kit_accessors.h"
#include "kit/kit_fixture.h"
#include "support/system/write_signals.h"

namespace qx {
namespace {

using nlohmann::json;

class KitRequestTest : public test::KitFixture {
  protected:
    // A scenario answering one request (matched on CMD and OPT) with the given answers.
    void answer(const char* command, unsigned operation, const json& answers) {
        useScenario(
            {{"requests",
              {{{"match", {{"CMD", command}, {"OPT", operation}}}, {"answers", answers}}}}});
    }
    // A single successful answer carrying the given text.
    void answerText(const char* command, unsigned operation, const std::string& text) {
        answer(command, operation, {{{"rc", 0}, {"answer", text}}});
    }

    // Trace records of one call as {level, function, message}.
    std::vector<json> traces(const std::string& call) const {
        std::vector<json> out;
        for (const auto& record : journal(call)) {
            // Every helper trace uses this fixed area and file, so only the level, function and
            // message vary.
            EXPECT_EQ(record["area"], "QXDK_HELPER_AREA");
            EXPECT_EQ(record["file"], "Interfaces/Exports/Source/qxdkhelper");
            out.push_back({record["level"], record["function"], record["message"]});
        }
        return out;
    }
};

// 4294967295 must be sent as that unsigned number and not wrapped to -1; setProductMasterId's
// value takes the same path.
TEST_F(KitRequestTest, RequestTextIsIndentedByFourWithSortedMembersAndUnsignedNumbers) {
    answer("CMD_PRODUCT", 8, {{{"rc", 0}, {"noResult", true}}});
    KitHandle& kit = readyKit();
    EXPECT_EQ(setBaseValueUInt(kit, 4294967295u, "CMD_PRODUCT", 8, "VALUE"), 0);
    EXPECT_EQ(setProductMasterId(kit, 4000000000u), 0);

    const auto sent = journal("DoCommandEx");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["request"],
              "{\n    \"CMD\": \"CMD_PRODUCT\",\n    \"OPT\": 8,\n    \"VALUE\": 4294967295\n}");
    EXPECT_EQ(sent[1]["request"],
              "{\n    \"CMD\": \"CMD_PRODUCT\",\n    \"OPT\": 8,\n    \"VALUE\": 4000000000\n}");
    // container is true when the helper passed a result holder; no callback was given here.
    EXPECT_EQ(sent[0]["container"], true);
    EXPECT_EQ(sent[0]["callback"], false);
    // A zero result writes no trace at all.
    EXPECT_TRUE(traces("DoTrace").empty());
    EXPECT_TRUE(traces("DoTraceEx").empty());
}

// The request text keeps UTF-8 bytes as they are and escapes only the quotes, and sorted members
// put NAME before OPT.
TEST_F(KitRequestTest, NonAsciiTextIsSentUnchanged) {
    answer("CMD_PRODUCT", 7, {{{"rc", 0}}});
    KitHandle& kit = readyKit();
    EXPECT_EQ(setBaseValue(kit, "caf\xc3\xa9 \"q\"", "CMD_PRODUCT", 7, "NAME"), 0);
    EXPECT_EQ(journal("DoCommandEx")[0]["request"],
              "{\n    \"CMD\": \"CMD_PRODUCT\",\n    \"NAME\": \"caf\xc3\xa9 \\\"q\\\"\",\n"
              "    \"OPT\": 7\n}");
}

// A non-zero DoCommandEx result is returned unchanged and traced on DoTraceEx at level 4 under
// setBaseValue.
TEST_F(KitRequestTest, NonZeroResultIsTracedWithItsCodeAndReturned) {
    answer("CMD_PRODUCT", 10, {{{"rc", 17}, {"answer", "{}"}}});
    KitHandle& kit = readyKit();
    EXPECT_EQ(setProductWelcomeUrlEnabled(kit, true), 17);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "setBaseValue", "ERROR: 17\n"}}));
    EXPECT_EQ(journal("DoCommandEx")[0]["request"],
              "{\n    \"CMD\": \"CMD_PRODUCT\",\n    \"OPT\": 10,\n    \"VALUE\": true\n}");
}

// Two answers serve two calls: first no data at all, then an array.
TEST_F(KitRequestTest, EmptyAnswerLeavesTheResultAndIsTracedAsAWarning) {
    answer("CMD_GET_STATUS", 1, {{{"rc", 0}, {"noResult", true}}, {{"rc", 0}, {"answer", "[1]"}}});
    KitHandle& kit = readyKit();
    json result = {{"kept", true}};
    const json request = {{"CMD", "CMD_GET_STATUS"}, {"OPT", 1}};

    EXPECT_EQ(requestKitJson(kit, request, "getStatus", result), 0);
    // An answer with no data returns 0 and leaves the caller's result untouched, with a level-3
    // warning under the function name passed in.
    EXPECT_EQ(result, (json{{"kept", true}}));
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{{3, "getStatus", "ERROR: The result data is empty.\n"}}));

    // Any JSON type replaces the result, untested.
    EXPECT_EQ(requestKitJson(kit, request, "getStatus", result), 0);
    EXPECT_EQ(result, json::array({1}));
}

// sendKitRequest with a null result sends no container, and the callback and context are passed on
// to the kit.
TEST_F(KitRequestTest, CallbackAndContextReachTheKitAndNoContainerWhenNoAnswerIsWanted) {
    answer("CMD_SCAN", 3, {{{"rc", 0}, {"answer", "{}"}}});
    KitHandle& kit = readyKit();
    const KitCallback callback = [](const void*, char*, void*) {};
    const json request = {{"CMD", "CMD_SCAN"}, {"OPT", 3}};
    EXPECT_EQ(sendKitRequest(kit, request, "stopScan", nullptr, callback, this), 0);
    const auto sent = journal("DoCommandEx");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["container"], false);
    EXPECT_EQ(sent[0]["callback"], true);
}

// An empty handle fails with kKitDllNotLoaded, and the failure is traced only when the
// process-wide kit is ready to carry the trace.
TEST_F(KitRequestTest, EmptyHandleIsDllNotLoadedAndTracedOnlyThroughAReadyProcessKit) {
    KitHandle empty;
    int value = 0;
    // The process-wide kit is absent: nothing to trace through.
    EXPECT_EQ(getBaseValue(empty, "CMD_PRODUCT", 9, &value), kKitDllNotLoaded);
    readyKit();
    // Now the process-wide kit is ready, so the same failure leaves one level-4 trace naming
    // m_pf_DoCommandEx.
    EXPECT_EQ(getBaseValue(empty, "CMD_PRODUCT", 9, &value), kKitDllNotLoaded);
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{{4, "getBaseValue", "Cannot load procedure m_pf_DoCommandEx\n"}}));
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

// A kit loaded without DoCommandEx still initialises, but its requests fail before any call
// reaches the library.
TEST_F(KitRequestTest, MissingDoCommandExIsTracedAsDllNotLoadedWithoutCallingTheKit) {
    KitHandle& kit = *getKitHandle();
    ASSERT_TRUE(initialize(kit, "qxdk_no_DoCommandEx"));
    bool value = false;
    EXPECT_EQ(getProductWelcomeUrlEnabled(kit, &value), kKitDllNotLoaded);
    // The failure is traced on DoTraceEx with code 2 under getBaseValue, while the caller receives
    // kKitDllNotLoaded.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "getBaseValue", "ERROR: 2\n"}}));
    // The antivirus accessors report the same failure as InternalError.
    EXPECT_EQ(getAntivirusCfgAskToUser(kit, &value), kKitInternalError);
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

// One getBaseValue answer, the result code and output it must give, and the trace it must leave,
// or null for none.
struct IntCase {
    const char* name;
    std::string answer;
    int rc;
    int value;  // expected output (starts at -1)
    const char* trace;
};

// Each row becomes one answer to the same request, served in row order, so each call meets its own
// row's answer.
TEST_F(KitRequestTest, GetBaseValueReadsANumberThatFitsAnInt) {
    // A number is truncated toward zero and must fit an int. 7.9 gives 7, while 4294967295 and
    // 1e300 are refused with 20 and "parsing value". A string, a missing member or a null answer
    // fail the same way. An empty answer gives 12 with "Invalid response". On any failure the
    // output keeps -1.
    const IntCase cases[] = {
        {"fraction truncated", R"({"RESULT_VALUE": 7.9})", 0, 7, nullptr},
        {"unsigned", R"({"RESULT_VALUE": 2147483647})", 0, 2147483647, nullptr},
        {"negative", R"({"RESULT_VALUE": -3})", 0, -3, nullptr},
        {"string", R"({"RESULT_VALUE": "7"})", 20, -1, "ERROR: parsing value\n"},
        {"missing", R"({"OTHER": 1})", 20, -1, "ERROR: parsing value\n"},
        {"null answer", "null", 20, -1, "ERROR: parsing value\n"},
        {"too large", R"({"RESULT_VALUE": 4294967295})", 20, -1, "ERROR: parsing value\n"},
        {"huge fraction", R"({"RESULT_VALUE": 1e300})", 20, -1, "ERROR: parsing value\n"},
        {"empty", "", 12, -1, "ERROR: Invalid response\n"},
    };
    json answers = json::array();
    for (const IntCase& c : cases) {
        answers.push_back({{"rc", 0}, {"answer", c.answer}});
    }
    answer("CMD_PRODUCT", 9, answers);
    KitHandle& kit = readyKit();
    // Count of traces so far: each failing row must add exactly one, and each passing row none.
    std::size_t traced = 0;
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        int value = -1;
        EXPECT_EQ(getProductMasterId(kit, &value), c.rc);
        EXPECT_EQ(value, c.value);
        const auto written = traces("DoTrace");
        if (c.trace != nullptr) {
            ASSERT_EQ(written.size(), traced + 1);
            EXPECT_EQ(written.back(), (json{4, "getBaseValue", c.trace}));
            ++traced;
        }
        EXPECT_EQ(written.size(), traced);
    }
}

// The bool getter refuses the number 1 and the string getter refuses a number, each leaving its
// output as it was; the escaped character arrives as UTF-8 bytes.
TEST_F(KitRequestTest, GetBaseValueBoolAndStringAcceptOnlyTheirOwnType) {
    answer("CMD_PRODUCT", 11,
           {{{"rc", 0}, {"answer", R"({"RESULT_VALUE": 1})"}},
            {{"rc", 0}, {"answer", R"({"RESULT_VALUE": true})"}}});
    KitHandle& kit = readyKit();
    bool flag = false;
    EXPECT_EQ(getProductWelcomeUrlEnabled(kit, &flag), kKitParsingError);
    EXPECT_FALSE(flag);
    EXPECT_EQ(getProductWelcomeUrlEnabled(kit, &flag), 0);
    EXPECT_TRUE(flag);

    // The new scenario is set and the kit is then reloaded before the string getter runs.
    answer("CMD_PRODUCT", 4,
           {{{"rc", 0}, {"answer", R"({"RESULT_VALUE": 4})"}},
            {{"rc", 0}, {"answer", R"({"RESULT_VALUE": "v\u00e9"})"}}});
    releaseKit(kit);
    readyKit();
    std::string text = "kept";
    EXPECT_EQ(getBaseValueString(kit, "CMD_PRODUCT", 4, &text), kKitParsingError);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(getBaseValueString(kit, "CMD_PRODUCT", 4, &text), 0);
    EXPECT_EQ(text, "v\xc3\xa9");
}

// A parse or type error from the JSON library leaves the getter as an exception. Nothing is traced
// and the output is untouched.
TEST_F(KitRequestTest, MalformedAnswersRaiseTheJsonLibrarysErrorsWithoutATrace) {
    answer("CMD_PRODUCT", 9,
           {{{"rc", 0}, {"answer", "not json"}},
            {{"rc", 0}, {"answer", "[7]"}},
            {{"rc", 0}, {"answer", "{} trailing"}},
            {{"rc", 0}, {"answer", std::string(100000, '[') + std::string(100000, ']')}}});
    KitHandle& kit = readyKit();
    int value = -1;
    EXPECT_THROW(getProductMasterId(kit, &value), json::parse_error);
    // "[7]" parses, but reading a named member of an array throws type_error.
    EXPECT_THROW(getProductMasterId(kit, &value), json::type_error);
    EXPECT_THROW(getProductMasterId(kit, &value), json::parse_error);
    // Deep nesting is refused while parsing, before anything could recurse on it.
    EXPECT_THROW(getProductMasterId(kit, &value), json::parse_error);
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(traces("DoTrace").empty());
}

// The secret's text is the one the JSON library prints for the same request, whatever the
// secret holds; a secret that is not UTF-8 gives no text.
TEST(KitSecretRequest, TextIsTheLibrarysSerialisation) {
    const json request = {
        {"CMD", "CMD_VPN"}, {"OPT", 0}, {"User", "a\"b"}, {"Zeta", {{"Pass", "x"}}}};
    const std::string secrets[] = {
        "",
        "plain",
        "q\"uo\\te",
        "<>'&/",
        "\b\f\n\r\t",
        "\x01\x1f\x7f",
        "caf\xc3\xa9 \xf0\x9f\x94\x91",
        "\n    \"Pass\": \"\"",
    };
    for (const std::string& secret : secrets) {
        json full = request;
        full["Pass"] = secret;
        const SecretBytes text = serializeKitRequestWithSecret(
            request, "Pass", SecretBytes(secret.data(), secret.size()));
        ASSERT_FALSE(text.empty()) << secret;
        EXPECT_EQ(std::string(text.chars()), serializeKitRequest(full)) << secret;
        EXPECT_EQ(text.size(), serializeKitRequest(full).size() + 1);  // and its NUL
    }
    // The byte 0xff is not UTF-8, so no text is produced at all.
    EXPECT_TRUE(serializeKitRequestWithSecret(request, "Pass", SecretBytes("p\xff", 2)).empty());
}

// Exactly kKitMaxAnswerDepth levels parse and one more is refused. Comments are not accepted, and
// brackets inside a string do not count toward the depth.
TEST(KitAnswerParsing, AcceptsNestingUpToTheLimit) {
    const int depth = kKitMaxAnswerDepth;
    const std::string deepest = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_NO_THROW(parseKitAnswer(deepest));
    EXPECT_THROW(parseKitAnswer("[" + deepest + "]"), json::parse_error);
    EXPECT_THROW(parseKitAnswer("{/* c */}"), json::parse_error);
    EXPECT_EQ(parseKitAnswer(R"({"a": "[[[["})"), (json{{"a", "[[[["}}));
}

// A file name in Latin-1 must not fail the whole answer: its byte is replaced, the rest kept.
TEST(KitAnswerParsing, BytesThatAreNotUtf8AreReplaced) {
    // The lone 0xE9 inside a string becomes U+FFFD, three bytes in UTF-8, and the other member is
    // kept.
    EXPECT_EQ(parseKitAnswer("{\"FILE\": \"/home/caf\xE9.txt\", \"N\": 1}"),
              (json{{"FILE", "/home/caf\xEF\xBF\xBD.txt"}, {"N", 1}}));
    EXPECT_THROW(parseKitAnswer("{\"FILE\": \xE9}"), json::parse_error);  // still no JSON
}

// Five answers in order: a failed call, a null VALUE, no VALUE, a true VALUE and no data. The
// first three all return kKitInternalError and leave the output false.
TEST_F(KitRequestTest, AntivirusAccessorsTurnEveryCallFailureIntoInternalError) {
    answer("CMD_ANTIVIRUS", 21,
           {{{"rc", 17}},
            {{"rc", 0}, {"answer", R"({"VALUE": null})"}},
            {{"rc", 0}, {"answer", R"({})"}},
            {{"rc", 0}, {"answer", R"({"VALUE": true})"}},
            {{"rc", 0}, {"noResult", true}}});
    KitHandle& kit = readyKit();
    bool value = false;
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementEnabled(kit, &value), kKitInternalError);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementEnabled(kit, &value), kKitInternalError);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementEnabled(kit, &value), kKitInternalError);
    EXPECT_FALSE(value);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementEnabled(kit, &value), 0);
    EXPECT_TRUE(value);
    // No emptiness test: an empty answer is a parse error.
    EXPECT_THROW(getAntivirusCfgBlaAutoManagementEnabled(kit, &value), json::parse_error);

    // Only the failed call is traced with its code on DoTraceEx. The null and the missing VALUE
    // each leave an "empty" trace on DoTrace, and the call that throws leaves none.
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "getSetAntivirusCfgValue", "ERROR: 17\n"}}));
    const json empty = {4, "getSetAntivirusCfgValue", "ERROR: The result data is empty.\n"};
    EXPECT_EQ(traces("DoTrace"), (std::vector<json>{empty, empty}));
}

// true reads as 1, 30.7 truncates to 30 and 4294967295 fits. -1 is refused with kKitInternalError,
// keeping the output, and a string VALUE throws.
TEST_F(KitRequestTest, AntivirusUnsignedValueReadsBooleansAndTruncatesFractions) {
    answer("CMD_ANTIVIRUS", 23,
           {{{"rc", 0}, {"answer", R"({"VALUE": true})"}},
            {{"rc", 0}, {"answer", R"({"VALUE": 30.7})"}},
            {{"rc", 0}, {"answer", R"({"VALUE": 4294967295})"}},
            {{"rc", 0}, {"answer", R"({"VALUE": -1})"}},
            {{"rc", 0}, {"answer", R"({"VALUE": "30"})"}}});
    KitHandle& kit = readyKit();
    unsigned days = 99;
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementDelayDays(kit, &days), 0);
    EXPECT_EQ(days, 1u);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementDelayDays(kit, &days), 0);
    EXPECT_EQ(days, 30u);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementDelayDays(kit, &days), 0);
    EXPECT_EQ(days, 4294967295u);
    EXPECT_EQ(getAntivirusCfgBlaAutoManagementDelayDays(kit, &days), kKitInternalError);
    EXPECT_EQ(days, 4294967295u);
    EXPECT_THROW(getAntivirusCfgBlaAutoManagementDelayDays(kit, &days), json::type_error);
}

// One rule answers every CMD_ANTIVIRUS request with text that is not JSON, and the setters still
// return 0.
TEST_F(KitRequestTest, AntivirusSettersSendTheValueAndIgnoreTheAnswer) {
    useScenario({{"requests",
                  {{{"match", {{"CMD", "CMD_ANTIVIRUS"}}},
                    {"answers", {{{"rc", 0}, {"answer", "not json"}}}}}}}});
    KitHandle& kit = readyKit();
    EXPECT_EQ(setAntivirusCfgBlaAutoManagementDelayDays(kit, 4000000000u), 0);
    EXPECT_EQ(setAntivirusCfgOnDemandCompressedFiles(kit, false), 0);
    const auto sent = journal("DoCommandEx");
    ASSERT_EQ(sent.size(), 2u);
    // Delay days go with OPT 24 as an unsigned number, and compressed files with OPT 28.
    EXPECT_EQ(sent[0]["request"],
              "{\n    \"CMD\": \"CMD_ANTIVIRUS\",\n    \"OPT\": 24,\n    \"VALUE\": 4000000000\n}");
    EXPECT_EQ(sent[1]["request"],
              "{\n    \"CMD\": \"CMD_ANTIVIRUS\",\n    \"OPT\": 28,\n    \"VALUE\": false\n}");
    EXPECT_EQ(sent[0]["container"], true);
}

// A wrapper as a plain function pointer, with the CMD and OPT it must send.
struct ThinCase {
    const char* name;
    int (*call)(KitHandle&);
    const char* command;
    unsigned operation;
};

TEST_F(KitRequestTest, ThinWrappersSendTheirFixedOperation) {
    // Only captureless lambdas convert to function pointers, so the outputs are statics rather
    // than captured locals.
    static bool s_flag;
    static unsigned s_number;
    static int s_int;
    const ThinCase cases[] = {
        {"getProductMasterId", [](KitHandle& k) { return getProductMasterId(k, &s_int); },
         "CMD_PRODUCT", 9},
        {"setProductWelcomeUrlEnabled",
         [](KitHandle& k) { return setProductWelcomeUrlEnabled(k, true); }, "CMD_PRODUCT", 10},
        {"getAntivirusCfgAskToUser",
         [](KitHandle& k) { return getAntivirusCfgAskToUser(k, &s_flag); }, "CMD_ANTIVIRUS", 15},
        {"setAntivirusCfgAskToUser", [](KitHandle& k) { return setAntivirusCfgAskToUser(k, true); },
         "CMD_ANTIVIRUS", 16},
        {"getAntivirusCfgResidentPUIFilter",
         [](KitHandle& k) { return getAntivirusCfgResidentPUIFilter(k, &s_flag); }, "CMD_ANTIVIRUS",
         17},
        {"setAntivirusCfgResidentPUIFilter",
         [](KitHandle& k) { return setAntivirusCfgResidentPUIFilter(k, true); }, "CMD_ANTIVIRUS",
         18},
        {"getAntivirusCfgOnAccessAlertTime",
         [](KitHandle& k) { return getAntivirusCfgOnAccessAlertTime(k, &s_number); },
         "CMD_ANTIVIRUS", 19},
        {"setAntivirusCfgOnAccessAlertTime",
         [](KitHandle& k) { return setAntivirusCfgOnAccessAlertTime(k, 5); }, "CMD_ANTIVIRUS", 20},
        {"setAntivirusCfgBlaAutoManagementEnabled",
         [](KitHandle& k) { return setAntivirusCfgBlaAutoManagementEnabled(k, true); },
         "CMD_ANTIVIRUS", 22},
        {"getAntivirusCfgOnDemandPUIFilter",
         [](KitHandle& k) { return getAntivirusCfgOnDemandPUIFilter(k, &s_flag); }, "CMD_ANTIVIRUS",
         25},
        {"setAntivirusCfgOnDemandPUIFilter",
         [](KitHandle& k) { return setAntivirusCfgOnDemandPUIFilter(k, true); }, "CMD_ANTIVIRUS",
         26},
        {"getAntivirusCfgOnDemandCompressedFiles",
         [](KitHandle& k) { return getAntivirusCfgOnDemandCompressedFiles(k, &s_flag); },
         "CMD_ANTIVIRUS", 27},
    };
    // Every request fails with 19 (unmatched): only the request text matters here.
    useScenario(json::object({{"requests", json::array()}}));
    KitHandle& kit = readyKit();
    for (const ThinCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(kit);
        // The last journal request is the one this wrapper just sent, and its text is parsed back
        // to read CMD and OPT.
        const json sent = json::parse(journal("DoCommandEx").back()["request"].get<std::string>());
        EXPECT_EQ(sent["CMD"], c.command);
        EXPECT_EQ(sent["OPT"], c.operation);
        // Setters send a VALUE and getters do not, told apart by the "set" prefix of the name.
        EXPECT_EQ(sent.contains("VALUE"), std::string(c.name).rfind("set", 0) == 0);
    }
}

// Both ignored, as the tool keeps them for its whole run.
bool writeSignalsIgnored() {
    // Each signal must have SIG_IGN as a plain handler; with SA_SIGINFO set, the handler field
    // would not hold it.
    for (const int signalNumber : {SIGPIPE, SIGXFSZ}) {
        struct sigaction current {};
        if (::sigaction(signalNumber, nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_IGN) {
            return false;
        }
    }
    return true;
}

// A kit that puts the default actions of SIGPIPE and SIGXFSZ back when it is loaded (left
// uninitialised here, without a key), when it is initialised, or at a request: the tool ignores
// them again at once, so that no later write of any thread can end it by them.
TEST_F(KitRequestTest, KitThatPutsTheWriteSignalsBackIsOverruled) {
    // Puts the tool's own signal state in place first, as the tool keeps it for its whole run.
    ignoreWriteSignals();
    const json defaults = {{"defaultSignals", json::array({SIGPIPE, SIGXFSZ})}};
    // One round per point where the kit restores the default actions: at load, in DoInitialize, or
    // in the answer to a request.
    for (const char* when : {"load", "initialize", "command"}) {
        SCOPED_TRACE(when);
        json scenario = {{"requests", json::array({{{"match", {{"CMD", "CMD_PRODUCT"}}},
                                                    {"answers", json::array({{{"rc", 0}}})}}})}};
        if (std::string(when) == "load") {
            scenario["atLoad"] = defaults;
        } else if (std::string(when) == "initialize") {
            scenario["initialize"] = defaults;
        } else {
            // For a request, the instruction rides on the answer itself.
            scenario["requests"][0]["answers"][0].update(defaults);
        }
        useScenario(scenario);
        KitHandle& kit = *getKitHandle();
        if (std::string(when) == "load") {
            EXPECT_FALSE(initialize(kit, "qxdk", nullptr));
        } else {
            ASSERT_TRUE(initialize(kit));
        }
        if (std::string(when) == "command") {
            // Before the request the signals are still ignored, so the check after it shows what
            // the request changed and the tool undid.
            EXPECT_TRUE(writeSignalsIgnored());
            EXPECT_EQ(setBaseValue(kit, "x", "CMD_PRODUCT", 7, "NAME"), 0);
        }
        // The library journals each such change, and the last one must come from this round's
        // point.
        const std::vector<json> changes = journal("ProcessChange");
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back()["when"], when);
        EXPECT_TRUE(writeSignalsIgnored());
        // Released so the next round loads the kit afresh under its own scenario.
        releaseKit(kit);
    }
}

}  // namespace
}  // namespace qx
