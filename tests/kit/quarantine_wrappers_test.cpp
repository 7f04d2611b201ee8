// The quarantine wrappers ("CMD_QUARANTINE") against the stand-in agent: exact request texts,
// the readers' handling of every kind of answer, and the element actions.
#include "kit/quarantine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// Exercises the quarantine wrappers against the fixture's scripted agent. Each reader case pairs a
// wrapper call with its trace name and exact request. The text-form cases run the JsonText
// overloads through asDocument, so both forms go through one test. Because both forms send the
// same request, they share one rule whose answer list repeats per case. The tests expect readers
// to store any parsed answer, return kit codes with a DoTraceEx line, and raise on empty or
// malformed text; actions send an element under their operation number and ignore the answer.
class QuarantineWrappersTest : public test::WrapperFixture {};

// The request text is parsed to build a rule and passed to indented to compare with the journal,
// so it must be valid JSON.
struct QuarantineReaderCase {
    const char* name;  // the name the wrapper traces under
    std::function<int(KitHandle&, json*)> call;
    const char* request;  // compact form of the exact request
};

// The document readers (each name also has a form that keeps the answer as text).
using DocumentReader = int (*)(KitHandle&, json*);

// The DocumentReader casts pick the json* overload out of names that also take a JsonText*.
std::vector<QuarantineReaderCase> readerCases() {
    return {
        {"getAllQuarantine", DocumentReader(getAllQuarantine),
         R"({"CMD": "CMD_QUARANTINE", "OPT": 1})"},
        {"getAllRestoredItemsOfQuarantine", DocumentReader(getAllRestoredItemsOfQuarantine),
         R"({"CMD": "CMD_QUARANTINE", "OPT": 3})"},
        {"getDataInfoDiscard",
         [](KitHandle& k, json* o) { return getDataInfoDiscard(k, "id-\"1\"", o); },
         R"({"CMD": "CMD_QUARANTINE", "INFODISCARD": "id-\"1\"", "OPT": 4})"},
        {"getQuarantineFiles", DocumentReader(getQuarantineFiles),
         R"({"CMD": "CMD_QUARANTINE", "OPT": 5})"},
        {"removeQuarantineExclusions", DocumentReader(removeQuarantineExclusions),
         R"({"CMD": "CMD_QUARANTINE", "OPT": 6})"},
        {"getQuarantineExclusions", DocumentReader(getQuarantineExclusions),
         R"({"CMD": "CMD_QUARANTINE", "OPT": 7})"},
        {"addExclusionInfoDiscardList",
         [](KitHandle& k, json* o) { return addExclusionInfoDiscardList(k, {}, o); },
         R"({"CMD": "CMD_QUARANTINE", "INFODISCARDLIST": [], "OPT": 8})"},
        {"setExclusionInfoDiscardList",
         [](KitHandle& k, json* o) {
             // The list keeps its duplicate and its empty entry in the order given; the expected
             // request shows it sent unchanged.
             return setExclusionInfoDiscardList(k, {"b", "", "a", "b"}, o);
         },
         R"({"CMD": "CMD_QUARANTINE", "INFODISCARDLIST": ["b", "", "a", "b"], "OPT": 9})"},
    };
}

// The same readers keeping the answer as checked text, for the listings printed whole: they
// must send, trace, keep and raise as the document readers do, and print the same bytes.
std::vector<QuarantineReaderCase> textReaderCases() {
    using test::asDocument;
    // Every reader except addExclusionInfoDiscardList has a text form here, so that one request is
    // counted once below and the rest twice.
    return {
        {"getAllQuarantine",
         [](KitHandle& k, json* o) {
             // asDocument runs the text call into a JsonText and brings the outcome into *o; the
             // test expects the same return, traces and untouched output as the document form.
             return asDocument([&](JsonText& t) { return getAllQuarantine(k, &t); }, *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "OPT": 1})"},
        {"getAllRestoredItemsOfQuarantine",
         [](KitHandle& k, json* o) {
             return asDocument([&](JsonText& t) { return getAllRestoredItemsOfQuarantine(k, &t); },
                               *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "OPT": 3})"},
        {"getDataInfoDiscard",
         [](KitHandle& k, json* o) {
             return asDocument([&](JsonText& t) { return getDataInfoDiscard(k, "id-\"1\"", &t); },
                               *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "INFODISCARD": "id-\"1\"", "OPT": 4})"},
        {"getQuarantineFiles",
         [](KitHandle& k, json* o) {
             return asDocument([&](JsonText& t) { return getQuarantineFiles(k, &t); }, *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "OPT": 5})"},
        {"removeQuarantineExclusions",
         [](KitHandle& k, json* o) {
             return asDocument([&](JsonText& t) { return removeQuarantineExclusions(k, &t); }, *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "OPT": 6})"},
        {"getQuarantineExclusions",
         [](KitHandle& k, json* o) {
             return asDocument([&](JsonText& t) { return getQuarantineExclusions(k, &t); }, *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "OPT": 7})"},
        {"setExclusionInfoDiscardList",
         [](KitHandle& k, json* o) {
             return asDocument(
                 [&](JsonText& t) {
                     return setExclusionInfoDiscardList(k, {"b", "", "a", "b"}, &t);
                 },
                 *o);
         },
         R"({"CMD": "CMD_QUARANTINE", "INFODISCARDLIST": ["b", "", "a", "b"], "OPT": 9})"},
    };
}

// Each reader in turn gets a document, [] and null (all stored as they are), a failing code,
// an empty answer and text that is not JSON (both raise, output untouched).
TEST_F(QuarantineWrappersTest, ReadersStoreAnyParsedAnswerAndRaiseOnEmptyOrMalformedText) {
    // Document forms come first and text forms after, so each shared request is used once by each
    // form.
    std::vector<QuarantineReaderCase> cases = readerCases();
    for (QuarantineReaderCase& c : textReaderCases()) {
        cases.push_back(std::move(c));
    }
    // One rule per request, its answers once for each case that sends it.
    std::map<std::string, int> uses;
    for (const QuarantineReaderCase& c : cases) {
        ++uses[c.request];
    }
    std::vector<json> rules;
    // Keyed on the compact request text, so the two forms of one reader merge into one rule.
    for (const auto& [request, count] : uses) {
        json answers = json::array();
        for (int i = 0; i < count; ++i) {
            // Six answers per use, in the order the loop below calls: a document, [], null, rc 17
            // with "{}", empty, truncated; for a request used twice the list repeats, so the text
            // form starts again at the document.
            for (const json& answer : {json{{"answer", kGoodDocument}}, json{{"answer", "[]"}},
                                       json{{"answer", "null"}}, json{{"rc", 17}, {"answer", "{}"}},
                                       json{{"answer", ""}}, json{{"answer", "{\"cut\": "}}}) {
                answers.push_back(answer);
            }
        }
        // The parsed request is the whole match, so operations that carry extra members such as
        // INFODISCARD or INFODISCARDLIST get separate rules.
        rules.push_back(rule(json::parse(request), answers));
    }
    useRules(rules);
    KitHandle& kit = readyKit();
    const json kept = {{"kept", true}};

    for (const QuarantineReaderCase& c : cases) {
        SCOPED_TRACE(c.request);
        clearJournal();
        json out = kept;
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(out, json::parse(kGoodDocument));
        // [] and null are stored as they are, not treated as empty answers.
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_EQ(out, json::array());
        EXPECT_EQ(c.call(kit, &out), 0);
        EXPECT_TRUE(out.is_null());

        // Reset so the three failing calls can show they wrote nothing.
        out = kept;
        // The code 17 is returned even though "{}" would parse, and the output is not written.
        EXPECT_EQ(c.call(kit, &out), 17);
        EXPECT_THROW(c.call(kit, &out), json::parse_error);
        EXPECT_THROW(c.call(kit, &out), json::parse_error);
        EXPECT_EQ(out, kept);

        // All six calls, including the two that raise, sent the request with a container.
        EXPECT_EQ(sentWithContainer(), std::vector<std::string>(6, indented(c.request)));
        // Only the code failure is traced; the raising calls trace nothing.
        EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, c.name, "ERROR: 17\n"}}));
        EXPECT_TRUE(traces("DoTrace").empty());
    }
}

// The actions do not read the answer: text that is not JSON is no failure.
TEST_F(QuarantineWrappersTest, ElementActionsSendTheElementUnderTheirOperation) {
    // Every quarantine command gets text that is not JSON, and each action still returns 0.
    useRules({rule({{"CMD", "CMD_QUARANTINE"}}, {{{"answer", "not json"}}})});
    KitHandle& kit = readyKit();
    const json element = {{"FUID", "f-1"}, {"INFODISCARD", "q-1"}};
    const json fuidOnly = {{"FUID", "f-2"}};
    // sent is the BLAELEMENT value expected; nullptr stands for a JSON null, which
    // removeBlockedElements sends with no element argument.
    const struct {
        std::function<int()> call;
        int operation;
        json sent;  // "BLAELEMENT"
    } cases[] = {
        {[&] { return doQuarantineAction(kit, element, 42); }, 42, element},
        {[&] { return quarantineElementAction12(kit, fuidOnly); }, 12, fuidOnly},
        {[&] { return quarantineElementAction13(kit, fuidOnly); }, 13, fuidOnly},
        {[&] { return quarantineElementAction14(kit, fuidOnly); }, 14, fuidOnly},
        {[&] { return removeQuarantineElement(kit, fuidOnly); }, 15, fuidOnly},
        {[&] { return removeBlockedElements(kit); }, 16, nullptr},
        {[&] { return unblockQuarantineElement(kit, element); }, 17, element},
        {[&] { return unblockQuarantineElement(kit, json::object()); }, 17, json::object()},
        {[&] { return reblockQuarantineElement(kit, fuidOnly); }, 18, fuidOnly},
        {[&] { return quarantineElementAction19(kit, nullptr); }, 19, nullptr},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.operation;
        // Built with dump(4) in call order, the same indented form the journal holds.
        expected.push_back(
            json{{"CMD", "CMD_QUARANTINE"}, {"OPT", c.operation}, {"BLAELEMENT", c.sent}}.dump(4));
    }
    // This setter uses operation 10 and a boolean member instead of an element.
    EXPECT_EQ(setAllowSendToTorvo(kit, false), 0);
    expected.push_back(indented(R"({"CMD": "CMD_QUARANTINE", "OPT": 10, "SEND_TO_TORVO": false})"));
    EXPECT_EQ(sentWithContainer(), expected);
    EXPECT_EQ(element, (json{{"FUID", "f-1"}, {"INFODISCARD", "q-1"}}));  // the caller's copy
}

TEST_F(QuarantineWrappersTest, ActionsReturnTheKitsCodeAndNothingIsSentWhenNotReady) {
    // Every quarantine command answers rc 8, which each action returns unchanged.
    useRules({rule({{"CMD", "CMD_QUARANTINE"}}, {{{"rc", 8}}})});
    EXPECT_EQ(removeBlockedElements(readyKit()), 8);
    EXPECT_EQ(setAllowSendToTorvo(*getKitHandle(), true), 8);
    // removeBlockedElements traces under doQuarantineAction's name.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "doQuarantineAction", "ERROR: 8\n"},
                                                      {4, "setAllowSendToTorvo", "ERROR: 8\n"}}));

    // After release the reader returns 2; the loaded-only kit returns 6.
    releaseKit(*getKitHandle());
    json out = "kept";
    EXPECT_EQ(getAllQuarantine(*getKitHandle(), &out), 2);
    EXPECT_EQ(unblockQuarantineElement(loadedOnlyKit(), json::object()), 6);
    // The 6 shows that after loadedOnlyKit, the handle getKitHandle returns is loaded-only as
    // well.
    EXPECT_EQ(getQuarantineFiles(*getKitHandle(), &out), 6);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(sentWithContainer().size(), 2u);  // only the first two calls reached the agent
}

}  // namespace
}  // namespace qx
