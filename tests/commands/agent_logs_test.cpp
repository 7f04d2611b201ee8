// The agent-log commands' pure pieces: the area map --setloglevel builds, the strtol reading of
// sizes and counts, the areas text of traces and failures, and the module names of area names.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/agent_log_options.h"
#include "commands/agent_logs.h"

namespace qx::agent_logs {
namespace {

TEST(AgentLogOptions, LevelMapPrefersModulesThenAreasThenAll) {
    const struct {
        const char* areas;
        const char* modules;
        LogAreaLevels expected;
    } cases[] = {
        {nullptr, nullptr, {{"ALL", 3}}},
        {"A|B", nullptr, {{"A", 3}, {"B", 3}}},
        {"A|B", "M", {{"M_*", 3}}},
        {nullptr, "VRGP|TYXXIPC|VRGP", {{"TYXXIPC_*", 3}, {"VRGP_*", 3}}},
        // Pieces are split as lines: inner empty pieces stay, a trailing "|" adds none.
        {"A||B|", nullptr, {{"", 3}, {"A", 3}, {"B", 3}}},
        {nullptr, "|M", {{"_*", 3}, {"M_*", 3}}},
        // A list given empty names nothing; it does not fall back to ALL.
        {"", nullptr, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levelMap(3, c.areas, c.modules), c.expected)
            << (c.areas ? c.areas : "-") << " / " << (c.modules ? c.modules : "-");
    }
}

TEST(AgentLogOptions, CountsReadAsStrtolCutTo32Bits) {
    const struct {
        const char* text;
        std::optional<unsigned> expected;
    } cases[] = {
        {"100", 100u},
        {"  +7MB", 7u},
        {"abc", 0u},
        {"", 0u},
        {"-1", 4294967295u},
        {"4294967296", 0u},
        {"9223372036854775807", 4294967295u},
        {"-9223372036854775808", 0u},
        {"9223372036854775808", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logCountValue(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(AgentLogs, AreasTextJoinsEntriesInMapOrder) {
    EXPECT_EQ(areasText({{"ALL", 6}}), "ALL:6");
    EXPECT_EQ(areasText({{"VRGP_*", 6}, {"TYXXIPC_*", 6}}), "TYXXIPC_*:6|VRGP_*:6");
    EXPECT_EQ(areasText({}), "");
}

TEST(AgentLogs, ModulesAreTheNamesBeforeTheFirstUnderscore) {
    const nlohmann::json areas = {{"VRGP_SYNC_AREA", 1},
                                  {"VRGP_FUNC_INOUT_AREA", 6},
                                  {"TYXXIPC_AREA_CLIENT", 2},
                                  {"ALL", 0},
                                  {"TRAILING_", 0},
                                  {"_LEADING", 0},
                                  {"__", 0}};
    // "TRAILING_" splits into one piece only; "_LEADING" and "__" give the empty name.
    EXPECT_EQ(moduleNames(areas), (std::set<std::string>{"", "TYXXIPC", "VRGP"}));
    EXPECT_TRUE(moduleNames(nlohmann::json::object()).empty());
}

}  // namespace
}  // namespace qx::agent_logs
