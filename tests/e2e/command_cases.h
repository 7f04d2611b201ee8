// A table of end-to-end cases for one command family: each a command line, the scenario rules
// the stand-in answers with (ahead of its healthy table), the expected output bytes and the
// exact requests the agent receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {

struct CommandCase {
    std::vector<std::string> args;
    std::vector<nlohmann::json> rules;     // {"match", "answers"} objects; none: healthy agent
    std::string expected;                  // standard output, byte for byte
    std::vector<nlohmann::json> requests;  // in the order sent; none: nothing reaches the agent
};

// A scenario rule: requests matching `match` get `answers` in turn (the last one repeats).
inline nlohmann::json answerRule(const nlohmann::json& match, const nlohmann::json& answers) {
    return {{"match", match}, {"answers", answers}};
}

enum class Build { kShipped, kUnrestricted };

inline void expectCommandCases(const std::vector<CommandCase>& cases, Build build) {
    for (const CommandCase& c : cases) {
        std::string line;
        for (const std::string& word : c.args) {
            line += word + " ";
        }
        SCOPED_TRACE(line);
        ProductTree tree;
        if (!c.rules.empty()) {
            tree.setScenario({{"useDefaults", true}, {"requests", c.rules}});
        }
        const RunResult result =
            build == Build::kShipped ? tree.runTool(c.args) : tree.runUnrestricted(c.args);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.exitCode, 0);
        std::vector<std::string> sent;
        for (const nlohmann::json& record : tree.journalCalls("DoCommandEx")) {
            sent.push_back(record["request"].get<std::string>());
        }
        std::vector<std::string> expectedRequests;
        for (const nlohmann::json& request : c.requests) {
            expectedRequests.push_back(requestText(request));
        }
        EXPECT_EQ(sent, expectedRequests);
    }
}

}  // namespace qx::test::e2e
