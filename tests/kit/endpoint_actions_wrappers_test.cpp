// The endpoint-action wrappers ("CMD_ACTIONS") against the stand-in agent: exact requests and
// containers, the list and value readers on every kind of answer, and the untraced
// ElementNotFound of killing and restoring.
#include "kit/endpoint_actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"
#include "testsupport/json_type_error.h"

namespace qx {

// In the record's own namespace, where the comparisons of std::vector and GoogleTest find them.
static bool operator==(const ProcessRecord& a, const ProcessRecord& b) {
    // All three fields are compared so each vector EXPECT_EQ checks whole records, including their
    // order.
    return a.puid == b.puid && a.md5 == b.md5 && a.path == b.path;
}

// GoogleTest finds PrintTo through argument-dependent lookup to print records in failure messages.
// It is marked maybe_unused because no code here calls it by name.
[[maybe_unused]] static void PrintTo(const ProcessRecord& r, std::ostream* os) {
    *os << "{" << r.puid << ", " << r.md5 << ", " << r.path << "}";
}

namespace {

using nlohmann::json;

class EndpointActionsWrappersTest : public test::WrapperFixture {};

// This is the level-3 trace getProcessByMD5 writes for an empty answer, and it is shared by the
// tests below.
const json kEmptyTrace = {3, "getProcessByMD5", "ERROR: The result data is empty.\n"};

TEST_F(EndpointActionsWrappersTest, RequestsAndContainers) {
    // The OPT 7 rule comes before the general one. The final check that infoDiscard is "q" shows
    // the OPT 7 request got the specific answer, while every other request got "[]".
    useRules({rule({{"CMD", "CMD_ACTIONS"}, {"OPT", 7}}, {{{"answer", R"({"INFODISCARD": "q"})"}}}),
              rule({{"CMD", "CMD_ACTIONS"}}, {{{"answer", "[]"}}})});
    KitHandle& kit = readyKit();
    std::vector<ProcessRecord> records;
    std::vector<std::string> paths;
    std::string infoDiscard;
    // Each row gives a call, its expected request in compact form and whether it must ask for a
    // result container.
    const struct {
        std::function<int()> call;
        const char* request;
        bool container;
    } cases[] = {
        {[&] { return systemRestart(kit); }, R"({"CMD": "CMD_ACTIONS", "OPT": 0})", false},
        {[&] { return systemShutdown(kit); }, R"({"CMD": "CMD_ACTIONS", "OPT": 1})", false},
        {[&] { return getProcessByMD5(kit, "d41d8cd9", records); },
         R"({"CMD": "CMD_ACTIONS", "MD5": "d41d8cd9", "OPT": 2})", true},
        {[&] {
             // The arguments map to LOCAL_IP, REMOTE_IP, DIRECTION 2, ADDRESS_TYPE 1, LOCAL_PORT
             // 80, REMOTE_PORT 4294967295 and OP_TIME -5. The largest 32-bit port and the negative
             // time go through unchanged, as does the largest 64-bit PUID for killProcess.
             return getProcessByNetworkConnection(kit, "10.0.0.1", "::1", 2, 1, 80, 4294967295u, -5,
                                                  records);
         },
         R"({"ADDRESS_TYPE": 1, "CMD": "CMD_ACTIONS", "DIRECTION": 2, "LOCAL_IP": "10.0.0.1",
             "LOCAL_PORT": 80, "OPT": 3, "OP_TIME": -5, "REMOTE_IP": "::1",
             "REMOTE_PORT": 4294967295})",
         true},
        {[&] { return getFilesByMD5(kit, "", paths); },
         R"({"CMD": "CMD_ACTIONS", "MD5": "", "OPT": 4})", true},
        {[&] { return killProcess(kit, "", 18446744073709551615u); },
         R"({"CMD": "CMD_ACTIONS", "MD5": "", "OPT": 5, "PUID": 18446744073709551615})", true},
        {[&] { return restoreQuaratineFileByInfoDiscard(kit, "q-1"); },
         R"({"CMD": "CMD_ACTIONS", "INFODISCARD": "q-1", "OPT": 6})", true},
        {[&] { return moveFileToQuarantine(kit, "m", "/tmp/x y", infoDiscard); },
         R"({"CMD": "CMD_ACTIONS", "MD5": "m", "OPT": 7, "PATH": "/tmp/x y"})", true},
        {[&] { return unlockRDP(kit); }, R"({"CMD": "CMD_ACTIONS", "OPT": 8})", true},
        {[&] { return IsolateComputer(kit, false, "", {}, {}, {}); },
         R"({"ACTION": 2, "CMD": "CMD_ACTIONS", "OPT": 9, "OWN_INCLUSIONS": [],
             "PROGRAM_EXCL": [], "THIRD_EXCLUSIONS": [], "USER_MSG": ""})",
         true},
        {[&] {
             // true sends ACTION 1, where false in the row above sent ACTION 2. Each rule pair
             // becomes an object with RULE_ID and PATH, in the order given.
             return IsolateComputer(kit, true, "Isolated", {{"R1", "/usr/bin/tool"}, {"R2", "/b"}},
                                    {"o1", "o2"}, {"t1"});
         },
         R"({"ACTION": 1, "CMD": "CMD_ACTIONS", "OPT": 9, "OWN_INCLUSIONS": ["o1", "o2"],
             "PROGRAM_EXCL": [{"PATH": "/usr/bin/tool", "RULE_ID": "R1"},
                              {"PATH": "/b", "RULE_ID": "R2"}],
             "THIRD_EXCLUSIONS": ["t1"], "USER_MSG": "Isolated"})",
         true},
        {[&] { return updateProductDiagnostic(kit); }, R"({"CMD": "CMD_ACTIONS", "OPT": 10})",
         true},
        {[&] { return setXDRStatus(kit, true); },
         R"({"CMD": "CMD_ACTIONS", "OPT": 12, "VALUE": true})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The journal is cleared per row, so exactly one DoCommandEx record must exist after each
        // call.
        clearJournal();
        EXPECT_EQ(c.call(), 0);
        const std::vector<json> sent = journal("DoCommandEx");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["request"], indented(c.request));
        EXPECT_EQ(sent[0]["container"], c.container);
    }
    // Every "[]" answer appended nothing, so both lists are still empty.
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(infoDiscard, "q");
}

TEST_F(EndpointActionsWrappersTest, ProcessListsAreAppendedInAnswerOrder) {
    const json match = {{"CMD", "CMD_ACTIONS"}, {"OPT", 2}};
    // The six answers are used one per call, in order.
    useRules({rule(match, {{{"answer", R"([{"PUID": 7.9, "MD5": "a", "PATH": "/a"},
                                           {"PUID": 18446744073709551615, "MD5": "b",
                                            "PATH": "/b"}])"}},
                           {{"answer", R"([{"PUID": 1, "MD5": "c", "PATH": "/c"}])"}},
                           {{"answer", ""}},
                           {{"answer", "{}"}},
                           {{"answer", "[]"}},
                           {{"rc", 4}}})});
    KitHandle& kit = readyKit();
    // The list is pre-filled to show the getter appends rather than replaces.
    std::vector<ProcessRecord> records = {{9, "old", "/old"}};
    // PUID 7.9 is read as 7 with the fraction dropped, and 18446744073709551615, the largest
    // 64-bit value, is kept whole.
    const std::vector<ProcessRecord> expected = {
        {9, "old", "/old"}, {7, "a", "/a"}, {18446744073709551615u, "b", "/b"}, {1, "c", "/c"}};
    EXPECT_EQ(getProcessByMD5(kit, "x", records), 0);
    EXPECT_EQ(getProcessByMD5(kit, "x", records), 0);
    EXPECT_EQ(records, expected);
    for (int i = 0; i < 3; ++i) {  // empty text, no array, empty array
        EXPECT_EQ(getProcessByMD5(kit, "x", records), 0);
    }
    // The kit's code 4 is returned as is, and the list is unchanged.
    EXPECT_EQ(getProcessByMD5(kit, "x", records), 4);
    EXPECT_EQ(records, expected);
    // All three answers return 0. The empty text is traced as empty, "{}" is traced as the wrong
    // format, and "[]" leaves no trace.
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{
                  kEmptyTrace,
                  {3, "getProcessByMD5", "ERROR: The result data has invalidad format.\n"}}));
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "getProcessByMD5", "ERROR: 4\n"}}));
}

// A malformed element raises; the records read before it stay in the caller's list.
TEST_F(EndpointActionsWrappersTest, MalformedProcessElementsRaise) {
    const char* answers[] = {
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, {"PUID": 2, "MD5": "b"}])",
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, 5])",
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, {"PUID": "2", "MD5": "b", "PATH": "/b"}])",
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, {"PUID": 1e30, "MD5": "b", "PATH": "/b"}])",
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, {"PUID": -1.5, "MD5": "b", "PATH": "/b"}])",
        R"([{"PUID": 1, "MD5": "a", "PATH": "/a"}, {"PUID": 2, "MD5": null, "PATH": "/b"}])",
    };
    // The answers are built from the same table, so the i-th call gets the i-th answer.
    json answerList = json::array();
    for (const char* answer : answers) {
        answerList.push_back({{"answer", answer}});
    }
    useRules({rule({{"CMD", "CMD_ACTIONS"}, {"OPT", 3}}, answerList)});
    KitHandle& kit = readyKit();
    for (const char* answer : answers) {
        // Each answer gets a fresh list, so exactly one good record is expected before the throw.
        std::vector<ProcessRecord> records;
        // The bad second elements are a missing PATH, a bare number, a string PUID, 1e30 beyond 64
        // bits, a negative fraction and a null MD5. Each raises some json::exception.
        EXPECT_THROW(getProcessByNetworkConnection(kit, "", "", 1, 1, 0, 0, 0, records),
                     json::exception)
            << answer;
        EXPECT_EQ(records, (std::vector<ProcessRecord>{{1, "a", "/a"}})) << answer;
    }
}

TEST_F(EndpointActionsWrappersTest, FilePathsAreAppended) {
    useRules({rule({{"CMD", "CMD_ACTIONS"}, {"OPT", 4}}, {{{"answer", "[]"}},
                                                          {{"answer", R"([{"PATH": "/p"}])"}},
                                                          {{"answer", R"([{"PATH": 1}])"}}})});
    KitHandle& kit = readyKit();
    std::vector<std::string> paths = {"/kept"};
    EXPECT_EQ(getFilesByMD5(kit, "m", paths), 0);
    // An empty array adds nothing and keeps the earlier entry.
    EXPECT_EQ(paths, (std::vector<std::string>{"/kept"}));
    EXPECT_EQ(getFilesByMD5(kit, "m", paths), 0);
    EXPECT_EQ(paths, (std::vector<std::string>{"/kept", "/p"}));
    // typeErrorOf returns the thrown error's id. A PATH of 1 read as a string gives 302.
    EXPECT_EQ(test::typeErrorOf([&] { getFilesByMD5(kit, "m", paths); }), 302);
    // None of the three answers writes a DoTrace.
    EXPECT_TRUE(traces("DoTrace").empty());
}

// ElementNotFound is an answer of killing and restoring, not a kit failure: no trace.
TEST_F(EndpointActionsWrappersTest, KillAndRestoreTraceEveryFailureButElementNotFound) {
    // The rule has two answers, yet the third call still gets rc 4, so the last answer serves
    // every later request.
    useRules({rule({{"CMD", "CMD_ACTIONS"}}, {{{"rc", 5}}, {{"rc", 4}}})});
    KitHandle& kit = readyKit();
    // The kill wrapper returns code 5 with no trace, as the expectation on traces below confirms.
    EXPECT_EQ(killProcess(kit, "m", 1), 5);
    EXPECT_EQ(killProcess(kit, "m", 1), 4);
    EXPECT_EQ(restoreQuaratineFileByInfoDiscard(kit, "q"), 4);
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "killProcess", "ERROR: 4\n"},
                                 {4, "restoreQuaratineFileByInfoDiscard", "ERROR: 4\n"}}));
    // New rules, a released handle and a cleared journal let restore meet rc 5 on a fresh kit with
    // an empty trace list.
    useRules({rule({{"CMD", "CMD_ACTIONS"}}, {{{"rc", 5}}})});
    releaseKit(*getKitHandle());
    clearJournal();
    EXPECT_EQ(restoreQuaratineFileByInfoDiscard(readyKit(), "q"), 5);
    EXPECT_TRUE(traces("DoTraceEx").empty());
}

TEST_F(EndpointActionsWrappersTest, MovingToQuarantineReadsTheIdentifier) {
    useRules({rule({{"CMD", "CMD_ACTIONS"}, {"OPT", 7}}, {{{"answer", R"({"INFODISCARD": "abc"})"}},
                                                          {{"answer", "null"}},
                                                          {{"answer", ""}},
                                                          {{"answer", R"({"INFODISCARD": 3})"}},
                                                          {{"answer", "{}"}},
                                                          {{"rc", 10}}})});
    KitHandle& kit = readyKit();
    std::string infoDiscard = "kept";
    EXPECT_EQ(moveFileToQuarantine(kit, "", "/p", infoDiscard), 0);
    EXPECT_EQ(infoDiscard, "abc");
    infoDiscard = "kept";
    // A "null" answer still returns 0 (traced as the wrong format), and so does an empty one
    // (traced as empty). infoDiscard stays "kept".
    EXPECT_EQ(moveFileToQuarantine(kit, "", "/p", infoDiscard), 0);
    EXPECT_EQ(moveFileToQuarantine(kit, "", "/p", infoDiscard), 0);
    // INFODISCARD 3 read as a string raises type_error 302.
    EXPECT_EQ(test::typeErrorOf([&] { moveFileToQuarantine(kit, "", "/p", infoDiscard); }), 302);
    // With the member missing, the library's out_of_range escapes instead of a code being
    // returned.
    EXPECT_THROW(moveFileToQuarantine(kit, "", "/p", infoDiscard), json::out_of_range);
    // The kit's code 10 is returned unchanged, and infoDiscard was never written after being
    // reset.
    EXPECT_EQ(moveFileToQuarantine(kit, "", "/p", infoDiscard), 10);
    EXPECT_EQ(infoDiscard, "kept");
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{
                  {3, "moveFileToQuarantine", "ERROR: The result data has invalidad format.\n"},
                  {3, "moveFileToQuarantine", "ERROR: The result data is empty.\n"}}));
}

TEST_F(EndpointActionsWrappersTest, ReadingTheXdrState) {
    useRules(
        {rule({{"CMD", "CMD_ACTIONS"}, {"OPT", 13}}, {{{"answer", R"({"RESULT_VALUE": true})"}},
                                                      {{"answer", "{}"}},
                                                      {{"answer", R"({"RESULT_VALUE": null})"}},
                                                      {{"answer", "[true]"}},
                                                      {{"answer", ""}},
                                                      {{"answer", R"({"RESULT_VALUE": 1})"}},
                                                      {{"rc", 17}}})});
    KitHandle& kit = readyKit();
    bool on = false;
    EXPECT_EQ(getXDRStatus(kit, on), 0);
    EXPECT_TRUE(on);
    on = false;
    // Each of these three answers gives 18, with a level-4 trace saying the data is empty.
    for (int i = 0; i < 3; ++i) {  // no member, null, no object
        EXPECT_EQ(getXDRStatus(kit, on), 18);
    }
    // An empty answer raises parse_error here, where the other getters return a code.
    EXPECT_THROW(getXDRStatus(kit, on), json::parse_error);
    // The value 1 is not converted to bool, so type_error 302 is raised.
    EXPECT_EQ(test::typeErrorOf([&] { getXDRStatus(kit, on); }), 302);
    // The kit's 17 comes back unchanged rather than as 18.
    EXPECT_EQ(getXDRStatus(kit, on), 17);
    EXPECT_FALSE(on);
    EXPECT_EQ(traces("DoTrace"),
              std::vector<json>(3, {4, "getXDRStatus", "ERROR: The result data is empty.\n"}));
}

TEST_F(EndpointActionsWrappersTest, NothingIsSentWhenTheKitIsNotReady) {
    std::vector<ProcessRecord> records;
    // An uninitialised handle gives 2 before anything is sent.
    EXPECT_EQ(getProcessByMD5(*getKitHandle(), "m", records), 2);
    EXPECT_EQ(systemRestart(loadedOnlyKit()), 6);
    bool on = true;
    // After loadedOnlyKit, the same handle from getKitHandle gives 6 where it gave 2 before. `on`
    // is not written.
    EXPECT_EQ(getXDRStatus(*getKitHandle(), on), 6);
    EXPECT_EQ(killProcess(*getKitHandle(), "m", 1), 6);
    EXPECT_TRUE(on);
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx
