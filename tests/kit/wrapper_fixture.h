// Fixture for the wrapper tests: scenario rules from (match, answers) pairs, the requests the
// stand-in received and the traces the wrappers wrote, read from its journal.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/kit_fixture.h"
#include "support/output/json_relay.h"
#include "support/output/result_printer.h"

namespace qx::test {

// A reader that keeps the answer as checked text, seen as the document reader it stands in
// for: it starts from the caller's document and hands back what its text parses to, after
// checking that relaying the text prints the very bytes that printing that document prints.
template <typename TextCall>
int asDocument(TextCall&& call, nlohmann::json& out) {
    JsonText text = JsonText::check(out.dump(), 512);
    const int rc = call(text);
    out = nlohmann::json::parse(text.text());
    std::ostringstream relayed;
    writeJson(text, relayed);
    EXPECT_EQ(relayed.str(), dumpJson(out, 2));
    return rc;
}

class WrapperFixture : public KitFixture {
  protected:
    using json = nlohmann::json;

    static json rule(const json& match, const json& answers) {
        return {{"match", match}, {"answers", answers}};
    }
    // The answers a JSON-document wrapper is tried with, in turn: kGoodDocument, the failing
    // code 17, an empty answer and text that is not JSON.
    static constexpr const char* kGoodDocument = R"(["any", {"type": 1}])";
    static json documentAnswers() {
        return {{{"answer", kGoodDocument}},
                {{"rc", 17}, {"answer", "{}"}},
                {{"answer", ""}},
                {{"answer", "{\"cut\": "}}};
    }
    // A vector, not a json: a braced json list of one object would be that object itself.
    void useRules(const std::vector<json>& rules) { useScenario({{"requests", json(rules)}}); }

    // The request text as a wrapper must send it, from a compact JSON literal.
    static std::string indented(const std::string& compact) { return json::parse(compact).dump(4); }

    // Forgets what the journal holds so far.
    void clearJournal() { std::ofstream(journalPath(), std::ios::trunc); }

    std::vector<std::string> sentRequests() const {
        std::vector<std::string> texts;
        for (const json& record : journal("DoCommandEx")) {
            texts.push_back(record["request"].get<std::string>());
        }
        return texts;
    }

    // sentRequests, failing the test for any request sent without a result container.
    std::vector<std::string> sentWithContainer() const {
        for (const json& record : journal("DoCommandEx")) {
            EXPECT_EQ(record["container"], true) << record["request"];
        }
        return sentRequests();
    }

    // Trace records of one call ("DoTrace" or "DoTraceEx") as [level, function, message].
    std::vector<json> traces(const std::string& call) const {
        std::vector<json> out;
        for (const json& record : journal(call)) {
            EXPECT_EQ(record["area"], "QXDK_HELPER_AREA");
            EXPECT_EQ(record["file"], "Interfaces/Exports/Source/qxdkhelper");
            out.push_back({record["level"], record["function"], record["message"]});
        }
        return out;
    }
    std::vector<json> allTraces() const {
        std::vector<json> out = traces("DoTrace");
        for (json& record : traces("DoTraceEx")) {
            out.push_back(std::move(record));
        }
        return out;
    }

    // A kit that is loaded but not initialised (no key given).
    KitHandle& loadedOnlyKit() {
        KitHandle& handle = *getKitHandle();
        EXPECT_FALSE(initialize(handle, "qxdk", nullptr));
        EXPECT_TRUE(handle && handle->m_bLoaded && !handle->m_bInitialized);
        return handle;
    }
};

}  // namespace qx::test
