// A table of command lines, each run on a fresh product tree through the test build: the
// printed bytes, a clean exit, and the one request the stand-in received (or none).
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
    nlohmann::json answers;  // for the requests the table's match selects; null: healthy agent
    std::string expected;    // standard output, byte for byte
    nlohmann::json request;  // the one request sent; null: nothing is sent
};

// The words joined by blanks, to name a case in a failure message.
inline std::string commandLineText(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& word : args) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

// `match` selects the requests a case's answers serve; `container` is whether the request
// passes a result container.
inline void expectCommandCases(const nlohmann::json& match, bool container,
                               const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        ProductTree tree;
        if (!c.answers.is_null()) {
            tree.answerRequests(match, c.answers);
        }
        const RunResult result = tree.runUnrestricted(c.args);
        const std::string line = commandLineText(c.args);
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.err, "") << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        const auto sent = tree.journalCalls("DoCommandEx");
        if (c.request.is_null()) {
            EXPECT_TRUE(sent.empty()) << line;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << line;
        EXPECT_EQ(sent[0]["request"], requestText(c.request)) << line;
        EXPECT_EQ(sent[0]["container"], container) << line;
    }
}

}  // namespace qx::test::e2e
