// The auto-diagnostic document built from the agent's answer: names, copies, missing lists,
// id conversions, and the answers whose shape is not a diagnostic.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/adiag.h"

namespace qx {
namespace {

using nlohmann::json;

json build(const std::string& answerText) {
    const auto document = buildAdiagDocument(json::parse(answerText));
    EXPECT_TRUE(document.has_value()) << answerText;
    return document.value_or(json());
}

TEST(AdiagDocument, NamesEveryIdAndCopiesThePercentages) {
    const json document = build(R"({
        "GLOBAL_PERCENTAGE": 12.5,
        "ITEMS": [{"ID": 5, "STATUS": 10, "ERROR_PERCENTAGE": 50},
                  {"ID": 28, "STATUS": 58, "ERROR_PERCENTAGE": "n/a"},
                  {"ID": 1, "STATUS": 1, "ERROR_PERCENTAGE": 0, "EXTRA": true}],
        "GROUPS": [{"ID": 1, "ERROR_PERCENTAGE": 25, "ITEMS": [1, 20]},
                   {"ID": 9, "ERROR_PERCENTAGE": 0, "ITEMS": []}]})");
    const json expected = json::parse(R"({
        "GLOBAL_PERCENTAGE": 12.5,
        "ITEMS": [{"ID": "MIVOAV_PROTECTION", "STATUS": "MIVOAV_NOT_RUNNING", "ERROR_PERCENTAGE": 50},
                  {"ID": "Unknow_error", "STATUS": "UNKNOWN", "ERROR_PERCENTAGE": "n/a"},
                  {"ID": "MIVO_ENGINES", "STATUS": "OK", "ERROR_PERCENTAGE": 0}],
        "GROUPS": [{"ID": "GROUP_AV", "ERROR_PERCENTAGE": 25,
                    "ITEMS": ["MIVO_ENGINES", "WEBPROTECTION"]},
                   {"ID": "UNKNOWN", "ERROR_PERCENTAGE": 0, "ITEMS": []}]})");
    EXPECT_EQ(document, expected);
}

TEST(AdiagDocument, MissingMembersGiveEmptyListsAndNull) {
    const struct {
        const char* answer;
        const char* expected;
    } cases[] = {
        // Success with an empty answer text leaves the answer null.
        {"null", R"({"GLOBAL_PERCENTAGE": null, "ITEMS": [], "GROUPS": []})"},
        {"{}", R"({"GLOBAL_PERCENTAGE": null, "ITEMS": [], "GROUPS": []})"},
        {R"({"GLOBAL_PERCENTAGE": 3, "ITEMS": [{"ID": 4, "STATUS": 7, "ERROR_PERCENTAGE": 3}]})",
         R"({"GLOBAL_PERCENTAGE": 3, "GROUPS": [],
             "ITEMS": [{"ID": "INTERNET_CONECTION", "STATUS": "INTERNET_CONECTION_ERROR",
                        "ERROR_PERCENTAGE": 3}]})"},
        {R"({"ITEMS": null, "GROUPS": [{"ID": 2}]})",
         R"({"GLOBAL_PERCENTAGE": null, "ITEMS": [],
             "GROUPS": [{"ID": "GROUP_LIVE", "ERROR_PERCENTAGE": null, "ITEMS": []}]})"},
        {R"({"ITEMS": [{}]})",
         R"({"GLOBAL_PERCENTAGE": null, "GROUPS": [],
             "ITEMS": [{"ID": "Unknow_error", "STATUS": "UNKNOWN", "ERROR_PERCENTAGE": null}]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build(c.answer), json::parse(c.expected)) << c.answer;
    }
}

TEST(AdiagDocument, ConvertsIdsToUnsigned32Bits) {
    const struct {
        const char* id;
        const char* item;
    } cases[] = {
        {"5.9", "MIVOAV_PROTECTION"},     // truncated toward zero
        {"-0.5", "INVALID"},              // truncated to 0
        {"4294967297", "MIVO_ENGINES"},   // low 32 bits of an integer
        {"-4294967295", "MIVO_ENGINES"},  // low 32 bits of a negative integer
        {"-1", "Unknow_error"},           // 0xFFFFFFFF
        {"-3.5", "Unknow_error"},         // a fraction below zero is no 32-bit number
        {"1e300", "Unknow_error"},        // far beyond 32 bits
        {"27.0", "SHADOW_COPY_PROTECTION"},
        // Not numbers at all.
        {"true", "Unknow_error"},
        {"\"5\"", "Unknow_error"},
        {"null", "Unknow_error"},
        {"[5]", "Unknow_error"},
        {"{\"ID\": 5}", "Unknow_error"},
    };
    for (const auto& c : cases) {
        const std::string answer = std::string(R"({"ITEMS": [{"ID": )") + c.id +
                                   R"(, "STATUS": 1}], "GROUPS": [{"ID": 1, "ITEMS": [)" + c.id +
                                   "]}]}";
        const json document = build(answer);
        EXPECT_EQ(document["ITEMS"][0]["ID"], c.item) << c.id;
        EXPECT_EQ(document["GROUPS"][0]["ITEMS"][0], c.item) << c.id;
    }
    EXPECT_EQ(build(R"({"ITEMS": [{"STATUS": 57.99}]})")["ITEMS"][0]["STATUS"],
              "SHADOW_COPY_NOT_RUNNING");
    EXPECT_EQ(build(R"({"GROUPS": [{"ID": 8.7}]})")["GROUPS"][0]["ID"], "GROUP_MV");
}

TEST(AdiagDocument, AnswersNotShapedAsADiagnosticAreRefused) {
    for (const char* answer : {
             "[]",
             "\"text\"",
             "42",
             "true",
             R"({"ITEMS": {"ID": 1, "STATUS": 1}})",
             R"({"ITEMS": "all fine"})",
             R"({"ITEMS": [{"ID": 1}, 7]})",
             R"({"ITEMS": [[1, 1, 0]]})",
             R"({"GROUPS": {}})",
             R"({"GROUPS": [null]})",
             R"({"GROUPS": [{"ID": 1, "ITEMS": 5}]})",
             R"({"GROUPS": [{"ID": 1, "ITEMS": {"a": 1}}]})",
         }) {
        EXPECT_FALSE(buildAdiagDocument(json::parse(answer)).has_value()) << answer;
    }
}

}  // namespace
}  // namespace qx
