// The antivirus ("CMD_ANTIVIRUS" 0-14), advanced-protection ("CMD_ADV_PROTECTION") and
// user-interface read ("CMD_UI") wrappers against the stand-in agent: exact request texts,
// result codes, which outputs change, traces, and the library's exceptions on bad answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/advanced_protection.h"
#include "kit/antivirus.h"
#include "kit/updates.h"
#include "kit/user_interface.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// Exercises the antivirus, advanced-protection and user-interface setters and getters, the
// optional getter forms and one update-date read. Each test installs rules that answer a matched
// request with codes or texts in turn, calls wrappers on readyKit, then checks return codes, which
// outputs changed, the indented requests from sentWithContainer, the DoTrace and DoTraceEx traces,
// and the nlohmann::json exceptions that escape on answers the library rejects. Looping tests call
// clearJournal and readyKit per case and releaseKit at its end, so the checks count only that
// case's calls.
class SettingsWrappersTest : public test::WrapperFixture {
  protected:
    // One rule answering `match` with the raw texts in turn (rc 0).
    void answerTexts(const json& match, const std::vector<std::string>& texts) {
        // Each text becomes an answer with no rc, handed to the matched request in list order.
        json answers = json::array();
        for (const std::string& text : texts) {
            answers.push_back({{"answer", text}});
        }
        useRules({rule(match, answers)});
    }
};

struct SetterCase {
    std::function<int(KitHandle&)> call;
    const char* request;  // compact form of the exact request
};

TEST_F(SettingsWrappersTest, SettersSendTheirOperationAndValue) {
    // Each setter sends its OPT with VALUE, except setShieldEnabled, which picks OPT 15 or 16 by
    // its argument and sends no VALUE. Values keep their type: 4000000000 stays an unsigned
    // number, and the message's accent, quotes and newline are JSON-escaped.
    const SetterCase cases[] = {
        {[](KitHandle& k) { return setAntivirusEnabled(k, true); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 0, "VALUE": true})"},
        {[](KitHandle& k) {
             // Caller order is kept, "/b" before "/a".
             return setExclusionsPathList(k, {"/b", "/a b"});
         },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 1, "VALUE": ["/b", "/a b"]})"},
        {[](KitHandle& k) { return setExclusionsPathList(k, {}); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 1, "VALUE": []})"},
        {[](KitHandle& k) { return setExtensionsExclusionsList(k, {"exe"}); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 2, "VALUE": ["exe"]})"},
        {[](KitHandle& k) { return setHackingToolsEnabled(k, false); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 3, "VALUE": false})"},
        {[](KitHandle& k) { return setResidentScanCompressedFiles(k, true); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 4, "VALUE": true})"},
        {[](KitHandle& k) { return setResidentScanAllExtensions(k, false); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 5, "VALUE": false})"},
        {[](KitHandle& k) { return setResidentLocalAlerts(k, true); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 13, "VALUE": true})"},
        {[](KitHandle& k) { return setResidentLocalAlertsMessage(k, "Ñ \"alert\"\n"); },
         R"({"CMD": "CMD_ANTIVIRUS", "OPT": 14, "VALUE": "Ñ \"alert\"\n"})"},
        {[](KitHandle& k) { return setTalveraEnabled(k, true); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 0, "VALUE": true})"},
        {[](KitHandle& k) { return setEventAgEnabled(k, false); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 2, "VALUE": false})"},
        {[](KitHandle& k) { return setEventAgProtectionMode(k, 2); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 4, "VALUE": 2})"},
        {[](KitHandle& k) { return setQvrSampleUploadAllowed(k, true); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 7, "VALUE": true})"},
        {[](KitHandle& k) { return setQvrHourQuota(k, 4000000000u); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 9, "VALUE": 4000000000})"},
        {[](KitHandle& k) { return setQvrSampleFileMaxSize(k, 0); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 11, "VALUE": 0})"},
        {[](KitHandle& k) { return setGlobalAudit(k, true); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 13, "VALUE": true})"},
        {[](KitHandle& k) { return setShieldEnabled(k, true); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 15})"},
        {[](KitHandle& k) { return setShieldEnabled(k, false); },
         R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 16})"},
    };
    // The answer is never read, so text that is not JSON changes nothing.
    useRules({rule({{"CMD", "CMD_ANTIVIRUS"}}, {{{"answer", "not json"}}}),
              rule({{"CMD", "CMD_ADV_PROTECTION"}}, {{{"answer", "not json"}}})});
    KitHandle& kit = readyKit();
    std::vector<std::string> expected;
    for (const SetterCase& c : cases) {
        EXPECT_EQ(c.call(kit), 0) << c.request;
        expected.push_back(indented(c.request));
    }
    EXPECT_EQ(sentWithContainer(), expected);
    // A successful setter writes no trace at any level.
    EXPECT_TRUE(allTraces().empty());
}

TEST_F(SettingsWrappersTest, SetterReturnsTheKitsCode) {
    // The kit's 17 comes back unchanged and is traced at level 4.
    useRules({rule({{"CMD", "CMD_ADV_PROTECTION"}}, {{{"rc", 17}}})});
    EXPECT_EQ(setShieldEnabled(readyKit(), true), 17);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "setShieldEnabled", "ERROR: 17\n"}}));
}

TEST_F(SettingsWrappersTest, NothingIsSentOrWrittenWithoutAnInitialisedKit) {
    // Static so the lambdas below, which capture nothing, can still write to these outputs.
    static bool s_flag;
    static unsigned s_number;
    static std::string s_text;
    static std::vector<std::string> s_list;
    const std::function<int(KitHandle&)> calls[] = {
        [](KitHandle& k) { return setExclusionsPathList(k, {"/a"}); },
        [](KitHandle& k) { return setShieldEnabled(k, true); },
        [](KitHandle& k) { return getAntivirusEnabled(k, &s_flag); },
        [](KitHandle& k) { return getResidentScanAllExtensions(k, &s_flag); },
        [](KitHandle& k) { return getExclusionsPathList(k, &s_list); },
        [](KitHandle& k) { return getGlobalAudit(k, &s_flag); },
        [](KitHandle& k) { return getEDRActuationMode(k, &s_number); },
        [](KitHandle& k) { return getEDR_EvtDetVersion(k, &s_text); },
        [](KitHandle& k) { return getUIEnabled(k, &s_flag); },
        [](KitHandle& k) { return getScanRefreshInterval(k, &s_number); },
    };
    // Set before the calls so any write by a refused call shows in the checks after the loops.
    s_flag = true;
    s_number = 7;
    s_text = "kept";
    s_list = {"kept"};
    for (const auto& call : calls) {
        EXPECT_EQ(call(*getKitHandle()), 2);  // no kit at all
    }
    // Loaded but not initialised: every wrapper returns 6 instead of 2.
    KitHandle& loadedOnly = loadedOnlyKit();
    for (const auto& call : calls) {
        EXPECT_EQ(call(loadedOnly), 6);
    }
    EXPECT_TRUE(s_flag);
    EXPECT_EQ(s_number, 7u);
    EXPECT_EQ(s_text, "kept");
    EXPECT_EQ(s_list, std::vector<std::string>{"kept"});
    // Neither setters nor getters sent anything in either state.
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

// One boolean read: the trace name, the request it must send and the answer member it reads,
// RESULT_VALUE for the UI read and VALUE otherwise.
struct FlagReadCase {
    const char* name;
    int (*call)(KitHandle&, bool*);
    const char* request;
    int failure;  // what a call the kit fails with 17 returns
    const char* member;
};

// getAntivirusEnabled, getResidentScanCompressedFiles and getResidentLocalAlerts pass the kit's 17
// through; the other five return 18.
const FlagReadCase kFlagReads[] = {
    {"getAntivirusEnabled", getAntivirusEnabled, R"({"CMD": "CMD_ANTIVIRUS", "OPT": 6})", 17,
     "VALUE"},
    {"getResidentScanCompressedFiles", getResidentScanCompressedFiles,
     R"({"CMD": "CMD_ANTIVIRUS", "OPT": 10})", 17, "VALUE"},
    {"getResidentScanAllExtensions", getResidentScanAllExtensions,
     R"({"CMD": "CMD_ANTIVIRUS", "OPT": 11})", 18, "VALUE"},
    {"getResidentLocalAlerts", getResidentLocalAlerts, R"({"CMD": "CMD_ANTIVIRUS", "OPT": 12})", 17,
     "VALUE"},
    {"getTalveraEnabled", getTalveraEnabled, R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 1})", 18,
     "VALUE"},
    {"getEventAgEnabled", getEventAgEnabled, R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 3})", 18,
     "VALUE"},
    {"getGlobalAudit", getGlobalAudit, R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 14})", 18, "VALUE"},
    {"getUIEnabled", getUIEnabled, R"({"CMD": "CMD_UI", "ID": 0, "OPT": 0})", 18, "RESULT_VALUE"},
};

// Each boolean read in turn: the kit failing, the value true, the member missing, null or in
// a null answer, then the answers the library refuses; only true may change the output.
TEST_F(SettingsWrappersTest, FlagReadsWriteOnlyABooleanMember) {
    for (const FlagReadCase& c : kFlagReads) {
        SCOPED_TRACE(c.name);
        const std::string member = c.member;
        const std::string trueAnswer = json{{member, true}}.dump();
        const std::string nullAnswer = json{{member, nullptr}}.dump();
        // Eight answers in call order: code 17, the member true, an empty object, the member null,
        // a null document, the member as a number, an array and empty text.
        useRules({rule(json::parse(c.request), {{{"rc", 17}},
                                                {{"answer", trueAnswer}},
                                                {{"answer", "{}"}},
                                                {{"answer", nullAnswer}},
                                                {{"answer", "null"}},
                                                {{"answer", json{{member, 1}}.dump()}},
                                                {{"answer", "[true]"}},
                                                {{"answer", ""}}})});
        clearJournal();
        KitHandle& kit = readyKit();
        bool out = false;
        EXPECT_EQ(c.call(kit, &out), c.failure);
        EXPECT_FALSE(out);
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_TRUE(out);
        // The empty object, the null member and the null document each return 18 and leave out
        // true.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.call(kit, &out), 18);
        }
        EXPECT_THROW(c.call(kit, &out), json::type_error);   // a number is not a boolean
        EXPECT_THROW(c.call(kit, &out), json::type_error);   // member look-up on an array
        EXPECT_THROW(c.call(kit, &out), json::parse_error);  // no emptiness test
        // Still true from the second call: no later call wrote, the throwing ones included.
        EXPECT_TRUE(out);

        EXPECT_EQ(sentWithContainer(), std::vector<std::string>(8, indented(c.request)));
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        // Each of the three 18 returns is traced at level 4 as empty, even the two answers that
        // are objects.
        EXPECT_EQ(traces("DoTrace"),
                  std::vector<json>(3, {4, c.name, "ERROR: The result data is empty.\n"}));
        // Releases this case's kit so the next case starts with a fresh readyKit.
        releaseKit(*getKitHandle());
    }
}

TEST_F(SettingsWrappersTest, ScanRefreshIntervalReadsAnyNumberAsUnsigned) {
    const json match = {{"CMD", "CMD_UI"}, {"OPT", 0}, {"ID", 3}};
    // In turn: a fraction, a boolean, a value above 32 bits, one beyond 64-bit integers, a missing
    // member, a string and a kit failure.
    useRules({rule(match, {{{"answer", R"({"RESULT_VALUE": 2.9})"}},
                           {{"answer", R"({"RESULT_VALUE": true})"}},
                           {{"answer", R"({"RESULT_VALUE": 4294967297})"}},
                           {{"answer", R"({"RESULT_VALUE": 1e20})"}},
                           {{"answer", R"({})"}},
                           {{"answer", R"({"RESULT_VALUE": "5"})"}},
                           {{"rc", 17}}})});
    KitHandle& kit = readyKit();
    unsigned out = 99;
    // 2.9 is truncated to 2.
    EXPECT_EQ(getScanRefreshInterval(kit, &out), 0);
    EXPECT_EQ(out, 2u);
    // true is read as 1.
    EXPECT_EQ(getScanRefreshInterval(kit, &out), 0);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(getScanRefreshInterval(kit, &out), 0);
    EXPECT_EQ(out, 1u);  // a wider integer keeps its low 32 bits
    // Reset so the four remaining calls can be seen to write nothing.
    out = 99;
    EXPECT_THROW(getScanRefreshInterval(kit, &out), json::type_error);  // beyond 32 bits
    // A missing member returns 18.
    EXPECT_EQ(getScanRefreshInterval(kit, &out), 18);
    // A string holding a number is not converted and throws.
    EXPECT_THROW(getScanRefreshInterval(kit, &out), json::type_error);
    // Here the kit's 17 becomes 18.
    EXPECT_EQ(getScanRefreshInterval(kit, &out), 18);
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(sentWithContainer().front(), indented(R"({"CMD": "CMD_UI", "ID": 3, "OPT": 0})"));
    // Only the missing member adds a DoTrace entry; the kit failure adds none.
    EXPECT_EQ(
        traces("DoTrace"),
        (std::vector<json>{{4, "getScanRefreshInterval", "ERROR: The result data is empty.\n"}}));
}

TEST_F(SettingsWrappersTest, EdrActuationModeKeepsTheOutputUnlessTheValueIsANumber) {
    // The first six answers keep the output and return 0: empty text, a boolean, a string, a
    // missing member, a null document and the negative -1e12; then 2, 1.9 and an array.
    answerTexts({{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 5}},
                {"", R"({"VALUE": true})", R"({"VALUE": "2"})", "{}", "null", R"({"VALUE": -1e12})",
                 R"({"VALUE": 2})", R"({"VALUE": 1.9})", "[2]"});
    KitHandle& kit = readyKit();
    unsigned out = 7;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(getEDRActuationMode(kit, &out), 0);
        EXPECT_EQ(out, 7u);
    }
    EXPECT_EQ(getEDRActuationMode(kit, &out), 0);
    EXPECT_EQ(out, 2u);
    // 1.9 is truncated to 1.
    EXPECT_EQ(getEDRActuationMode(kit, &out), 0);
    EXPECT_EQ(out, 1u);
    // Member look-up on the array throws.
    EXPECT_THROW(getEDRActuationMode(kit, &out), json::type_error);
    EXPECT_EQ(sentWithContainer().front(), indented(R"({"CMD": "CMD_ADV_PROTECTION", "OPT": 5})"));
    // Empty text is traced at level 3; each of the five other kept-output answers at level 4.
    std::vector<json> expected = {{3, "getEDRActuationMode", "ERROR: The result data is empty.\n"}};
    expected.insert(expected.end(), 5,
                    {4, "getEDRActuationMode", "ERROR: cannot get EDR actuation mode\n"});
    EXPECT_EQ(traces("DoTrace"), expected);
}

TEST_F(SettingsWrappersTest, EvtDetVersionNeedsAStringValueInAnObject) {
    // In turn: empty text, an array, a number, a missing member, a null document, code 17, a
    // string value and cut-off JSON.
    useRules({rule({{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 12}},
                   {{{"answer", ""}},
                    {{"answer", "[]"}},
                    {{"answer", R"({"VALUE": 3})"}},
                    {{"answer", "{}"}},
                    {{"answer", "null"}},
                    {{"rc", 17}},
                    {{"answer", R"({"VALUE": "2.7.1.0"})"}},
                    {{"answer", "{\"VALUE\": "}}})});
    KitHandle& kit = readyKit();
    std::string out = "kept";
    EXPECT_EQ(getEDR_EvtDetVersion(kit, &out), 0);
    for (int i = 0; i < 4; ++i) {
        // The array, the number, the missing member and the null document each return 20 with out
        // kept.
        EXPECT_EQ(getEDR_EvtDetVersion(kit, &out), 20);
    }
    // The kit's code passes through here, unlike the 18 of the refresh-interval read.
    EXPECT_EQ(getEDR_EvtDetVersion(kit, &out), 17);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(getEDR_EvtDetVersion(kit, &out), 0);
    EXPECT_EQ(out, "2.7.1.0");
    // The cut-off text is not caught and raises a parse error.
    EXPECT_THROW(getEDR_EvtDetVersion(kit, &out), json::parse_error);
    // The kit failure adds no DoTrace entry; only the empty answer and the four answers returning
    // 20 do.
    std::vector<json> expected = {
        {3, "getEDR_EvtDetVersion", "ERROR: The result data is empty.\n"}};
    expected.insert(expected.end(), 4,
                    {4, "getEDR_EvtDetVersion", "ERROR: parsing evtdet version\n"});
    EXPECT_EQ(traces("DoTrace"), expected);
}

// The optional forms tell an answer without a value (the plain forms then keep their output)
// from one that gave a value, an empty list or a zero included.
TEST_F(SettingsWrappersTest, OptionalFormsHoldOnlyWhatTheAnswerGave) {
    // Each rule starts with empty text; later answers either carry no usable value, such as the
    // string "2" for the mode or a null DATE, or carry a value that is zero or empty.
    useRules({rule({{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 5}}, {{{"answer", ""}},
                                                                 {{"answer", R"({"VALUE": "2"})"}},
                                                                 {{"answer", R"({"VALUE": 0})"}}}),
              rule({{"CMD", "CMD_ADV_PROTECTION"}, {"OPT", 12}},
                   {{{"answer", ""}}, {{"answer", R"({"VALUE": ""})"}}}),
              rule({{"CMD", "CMD_ANTIVIRUS"}, {"OPT", 7}},
                   {{{"answer", ""}}, {{"answer", "[]"}}, {{"answer", R"({"VALUE": []})"}}}),
              rule({{"CMD", "CMD_UPDATES"}, {"OPT", 0}}, {{{"answer", ""}},
                                                          {{"answer", R"({"DATE": null})"}},
                                                          {{"answer", R"({"DATE": 0})"}}})});
    KitHandle& kit = readyKit();
    for (int i = 0; i < 2; ++i) {
        std::optional<unsigned> mode;
        EXPECT_EQ(getEDRActuationMode(kit, &mode), 0);
        EXPECT_EQ(mode, std::nullopt);
    }
    std::optional<unsigned> mode;
    // VALUE 0 gives an engaged optional holding 0, so a zero is told apart from no value.
    EXPECT_EQ(getEDRActuationMode(kit, &mode), 0);
    EXPECT_EQ(mode, std::optional<unsigned>(0));

    std::optional<std::string> version;
    EXPECT_EQ(getEDR_EvtDetVersion(kit, &version), 0);
    EXPECT_EQ(version, std::nullopt);
    // An empty string still counts as a given value.
    EXPECT_EQ(getEDR_EvtDetVersion(kit, &version), 0);
    EXPECT_EQ(version, std::optional<std::string>(""));

    for (int i = 0; i < 2; ++i) {
        std::optional<std::vector<std::string>> list;
        // Empty text and a top-level array both leave it without a value.
        EXPECT_EQ(getExclusionsPathList(kit, &list), 0);
        EXPECT_EQ(list, std::nullopt);
    }
    std::optional<std::vector<std::string>> list;
    EXPECT_EQ(getExclusionsPathList(kit, &list), 0);
    // An empty VALUE list is a value: the optional holds an empty vector.
    EXPECT_EQ(list, std::optional<std::vector<std::string>>(std::vector<std::string>{}));

    // getLasSigUpdateDate reads DATE from CMD_UPDATES OPT 0; empty text and a null DATE give no
    // value, DATE 0 gives 0.
    for (int i = 0; i < 2; ++i) {
        std::optional<std::uint64_t> date;
        EXPECT_EQ(getLasSigUpdateDate(kit, &date), 0);
        EXPECT_EQ(date, std::nullopt);
    }
    std::optional<std::uint64_t> date;
    EXPECT_EQ(getLasSigUpdateDate(kit, &date), 0);
    EXPECT_EQ(date, std::optional<std::uint64_t>(0));
}

TEST_F(SettingsWrappersTest, ListReadsReplaceTheWholeList) {
    const struct {
        const char* name;
        int (*call)(KitHandle&, std::vector<std::string>*);
        int operation;
    } cases[] = {
        {"getExclusionsPathList", getExclusionsPathList, 7},
        {"getExtensionsExclusionsList", getExtensionsExclusionsList, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json match = {{"CMD", "CMD_ANTIVIRUS"}, {"OPT", c.operation}};
        // In turn: empty text, a top-level array, code 17, a missing VALUE, a list holding a
        // number, a two-item list and an empty list.
        useRules({rule(match, {{{"answer", ""}},
                               {{"answer", R"(["/a"])"}},
                               {{"rc", 17}},
                               {{"answer", "{}"}},
                               {{"answer", R"({"VALUE": ["/a", 1]})"}},
                               {{"answer", R"({"VALUE": ["/b", "/a"]})"}},
                               {{"answer", R"({"VALUE": []})"}}})});
        clearJournal();
        KitHandle& kit = readyKit();
        std::vector<std::string> out = {"kept"};
        EXPECT_EQ(c.call(kit, &out), 0);
        // A top-level array returns 0 with the list kept.
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(c.call(kit, &out), 17);
        EXPECT_THROW(c.call(kit, &out), json::type_error);  // no "VALUE" at all
        // A number among the strings throws, and out still holds "kept" afterwards, so no partial
        // list was written.
        EXPECT_THROW(c.call(kit, &out), json::type_error);
        EXPECT_EQ(out, std::vector<std::string>{"kept"});
        EXPECT_EQ(c.call(kit, &out), 0);
        // The new list replaces the old one in answer order; nothing is appended to "kept".
        EXPECT_EQ(out, (std::vector<std::string>{"/b", "/a"}));
        EXPECT_EQ(c.call(kit, &out), 0);
        // An empty VALUE clears the output.
        EXPECT_TRUE(out.empty());

        EXPECT_EQ(sentWithContainer().front(), indented(match.dump()));
        // Empty text and the top-level array are traced at level 3; code 17 and the throwing
        // answers add no DoTrace entry.
        EXPECT_EQ(
            traces("DoTrace"),
            (std::vector<json>{{3, c.name, "ERROR: The result data is empty.\n"},
                               {3, c.name, "ERROR: The result data has invalidad format.\n"}}));
        releaseKit(*getKitHandle());
    }
}

}  // namespace
}  // namespace qx
