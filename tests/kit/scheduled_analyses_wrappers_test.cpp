// The scheduled-analysis wrappers ("CMD_SCHEDULED_SCAN", chosen by "ACTION", never "OPT")
// against the stand-in agent: exact request texts and the handling of every kind of answer.
#include "kit/scheduled_analyses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

class ScheduledAnalysesWrappersTest : public test::WrapperFixture {};

// Sent as the caller built it: no "CMD" is added and nothing is checked.
constexpr char kCallersRequest[] = R"({"ACTION": 0, "NAME": "n", "TRIGGER_DAY": -1})";

struct AnalysisReaderCase {
    const char* name;  // the name the wrapper traces under
    std::function<int(KitHandle&, json&)> call;
    const char* request;       // compact form of the exact request
    const char* emptyMessage;  // traced at level 3 for an empty answer
};

// Each reader in turn gets a document, [] (both replace the output), a failing code, an empty
// answer (0, output kept) and text that is not JSON (raises, output kept).
TEST_F(ScheduledAnalysesWrappersTest, ReadersReplaceTheOutputOnlyWithAParsedAnswer) {
    const AnalysisReaderCase cases[] = {
        {"AddChangeScheduledAnalysis",
         [](KitHandle& k, json& o) {
             return AddChangeScheduledAnalysis(k, json::parse(kCallersRequest), o);
         },
         kCallersRequest, "WARNING: The result data is empty.\n"},
        {"GetAllScheduledAnalysis",
         static_cast<int (*)(KitHandle&, json&)>(GetAllScheduledAnalysis),
         R"({"ACTION": 3, "CMD": "CMD_SCHEDULED_SCAN"})", "ERROR: The result data is empty.\n"},
        // The forms that keep the answer as checked text, to print it whole.
        {"AddChangeScheduledAnalysis",
         [](KitHandle& k, json& o) {
             return test::asDocument(
                 [&](JsonText& t) {
                     return AddChangeScheduledAnalysis(k, json::parse(kCallersRequest), t);
                 },
                 o);
         },
         kCallersRequest, "WARNING: The result data is empty.\n"},
        {"GetAllScheduledAnalysis",
         [](KitHandle& k, json& o) {
             return test::asDocument([&](JsonText& t) { return GetAllScheduledAnalysis(k, t); }, o);
         },
         R"({"ACTION": 3, "CMD": "CMD_SCHEDULED_SCAN"})", "ERROR: The result data is empty.\n"},
    };
    json answers = documentAnswers();
    answers.insert(answers.begin() + 1, json{{"answer", "[]"}});
    // One rule per request, its answers once for each case that sends it.
    std::vector<json> rules;
    for (const char* request : {kCallersRequest, R"({"ACTION": 3, "CMD": "CMD_SCHEDULED_SCAN"})"}) {
        json twice = answers;
        twice.insert(twice.end(), answers.begin(), answers.end());
        rules.push_back(rule(json::parse(request), twice));
    }
    useRules(rules);
    KitHandle& kit = readyKit();
    const json kept = {{"kept", true}};

    for (const AnalysisReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearJournal();
        json out = kept;
        EXPECT_EQ(c.call(kit, out), 0);
        EXPECT_EQ(out, json::parse(kGoodDocument));
        EXPECT_EQ(c.call(kit, out), 0);
        EXPECT_EQ(out, json::array());

        out = kept;
        EXPECT_EQ(c.call(kit, out), 17);
        EXPECT_EQ(c.call(kit, out), 0);
        EXPECT_THROW(c.call(kit, out), json::parse_error);
        EXPECT_EQ(out, kept);

        EXPECT_EQ(sentWithContainer(), std::vector<std::string>(5, indented(c.request)));
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        EXPECT_EQ(traces("DoTrace"), (std::vector<json>{{3, c.name, c.emptyMessage}}));
    }
}

// The answer to a removal is not read: text that is not JSON is no failure.
TEST_F(ScheduledAnalysesWrappersTest, RemoveSendsTheIdentifierAsTextAndReturnsTheKitsCode) {
    useRules({rule({{"ACTION", 2}}, {{{"answer", "not json"}}, {{"rc", 5}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(RemoveScheduledAnalysis(kit, "42"), 0);
    EXPECT_EQ(RemoveScheduledAnalysis(kit, ""), 5);
    EXPECT_EQ(sentWithContainer(),
              (std::vector<std::string>{
                  indented(R"({"ACTION": 2, "CMD": "CMD_SCHEDULED_SCAN", "ID": "42"})"),
                  indented(R"({"ACTION": 2, "CMD": "CMD_SCHEDULED_SCAN", "ID": ""})")}));
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "RemoveScheduledAnalysis", "ERROR: 5\n"}}));
}

TEST_F(ScheduledAnalysesWrappersTest, NothingIsSentToAKitThatIsMissingOrNotInitialised) {
    json out = "kept";
    EXPECT_EQ(GetAllScheduledAnalysis(*getKitHandle(), out), 2);
    EXPECT_EQ(AddChangeScheduledAnalysis(*getKitHandle(), json::object(), out), 2);
    KitHandle& loaded = loadedOnlyKit();
    EXPECT_EQ(RemoveScheduledAnalysis(loaded, "1"), 6);
    EXPECT_EQ(AddChangeScheduledAnalysis(loaded, json::object(), out), 6);
    EXPECT_EQ(GetAllScheduledAnalysis(loaded, out), 6);
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(sentRequests().empty());
}

}  // namespace
}  // namespace qx
