// A table of end-to-end cases for one command family: each a command line, the scenario rules
// the stand-in answers with (ahead of its healthy table), the expected output bytes and the
// exact requests the agent receives.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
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

// The requests the stand-in received, as text, in the order sent.
inline std::vector<std::string> sentRequests(const ProductTree& tree) {
    std::vector<std::string> sent;
    for (const nlohmann::json& call : tree.journalCalls("DoCommandEx")) {
        sent.push_back(call["request"].get<std::string>());
    }
    return sent;
}

enum class Build { kShipped, kUnrestricted };

// Whether every request must pass a result container, must pass none, or is not checked.
enum class Container { kUnchecked, kPassed, kNone };

inline void expectCommandCases(const std::vector<CommandCase>& cases, Build build,
                               Container container = Container::kUnchecked) {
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
            if (container != Container::kUnchecked) {
                EXPECT_EQ(record["container"], container == Container::kPassed) << sent.back();
            }
        }
        std::vector<std::string> expectedRequests;
        for (const nlohmann::json& request : c.requests) {
            expectedRequests.push_back(requestText(request));
        }
        EXPECT_EQ(sent, expectedRequests);
    }
}

// The short form for a family that sends one request at most: `answers` serve every request
// that `match` selects (null: the healthy agent) and `request` is the one sent (null: none).
struct SingleRequestCase {
    std::vector<std::string> args;
    nlohmann::json answers;
    std::string expected;
    nlohmann::json request;
};

inline void expectSingleRequestCases(const nlohmann::json& match,
                                     const std::vector<SingleRequestCase>& cases, Build build,
                                     Container container) {
    std::vector<CommandCase> full;
    for (const SingleRequestCase& c : cases) {
        CommandCase converted{c.args, {}, c.expected, {}};
        if (!c.answers.is_null()) {
            converted.rules.push_back(answerRule(match, c.answers));
        }
        if (!c.request.is_null()) {
            converted.requests.push_back(c.request);
        }
        full.push_back(std::move(converted));
    }
    expectCommandCases(full, build, container);
}

// A long table would run for many seconds as one CTest entry; split in groups, it runs as
// several entries side by side. A test over such a table derives from RowGroups<n>, is
// instantiated over `groups()` and runs `rowsOfGroup(table)`: group g of n takes rows g, g + n,
// g + 2n, ..., which spreads neighbouring rows of like cost over the groups.
template <int Groups>
class RowGroups : public testing::TestWithParam<int> {
  public:
    static auto groups() { return testing::Range(0, Groups); }

  protected:
    template <typename Row>
    std::vector<Row> rowsOfGroup(const std::vector<Row>& table) const {
        std::vector<Row> rows;
        for (std::size_t i = static_cast<std::size_t>(GetParam()); i < table.size(); i += Groups) {
            rows.push_back(table[i]);
        }
        EXPECT_FALSE(rows.empty()) << "group " << GetParam() << " of " << Groups << " has no row";
        return rows;
    }
};

}  // namespace qx::test::e2e
