// The URL-filtering value grammars: what each reads and which pieces it refuses, in order.
#include "commands/url_filtering_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx::url_filtering {
namespace {

using Pieces = std::vector<std::string>;

TEST(UrlFilteringGrammar, MonitorStatusAndLenientUserFlags) {
    const struct {
        std::string text;
        UserFlagMap statusByUser;
        Pieces refused;
    } cases[] = {
        {"alice:1,bob:0", {{"alice", true}, {"bob", false}}, {}},
        {"", {}, {}},
        {"a:1,", {{"a", true}}, {}},  // a trailing comma adds no element
        {"a:1,b,c:0", {{"a", true}, {"c", false}}, {"b"}},
        {"a:1,b,c", {{"a", true}}, {"b", "c"}},
        {"a:1,,b:1:2", {{"a", true}}, {"", "b:1:2"}},
        {"a:1,a:0", {{"a", false}}, {}},  // the later element wins
        // strtol's reading: blanks and a sign, digits up to the first other byte, none is 0;
        // then the low 32 bits.
        {"a:07,b:-3,c:x,d:4294967296,e: 5z,f:",
         {{"a", true}, {"b", true}, {"c", false}, {"d", false}, {"e", true}},
         {"f:"}},
        {":1", {{"", true}}, {}},
    };
    for (const auto& c : cases) {
        const MonitorStatusValue value = parseMonitorStatus(c.text);
        EXPECT_EQ(value.statusByUser, c.statusByUser) << c.text;
        EXPECT_EQ(value.refused, c.refused) << c.text;
        EXPECT_EQ(parseLenientUserFlags(c.text), c.statusByUser) << c.text;
    }
}

TEST(UrlFilteringGrammar, UrlListsKeepEveryPieceButATrailingOne) {
    EXPECT_EQ(parseUrlList("a.example|b.example"), (Pieces{"a.example", "b.example"}));
    EXPECT_EQ(parseUrlList("x||y"), (Pieces{"x", "", "y"}));
    EXPECT_EQ(parseUrlList("x|y|"), (Pieces{"x", "y"}));
    EXPECT_EQ(parseUrlList(" x |x"), (Pieces{" x ", "x"}));
    EXPECT_TRUE(parseUrlList("").empty());
}

TEST(UrlFilteringGrammar, CategoryActions) {
    const struct {
        std::string text;
        CategoryActionMap actions;
        Pieces refused;
    } cases[] = {
        {"adult:block-true,log-false|games:block-TRUE",
         {{"adult", {{"block", true}, {"log", false}}}, {"games", {{"block", false}}}},
         {}},
        {"a:x-1,y-True,z-true", {{"a", {{"x", false}, {"y", false}, {"z", true}}}}, {}},
        {"", {}, {}},
        // An item without exactly one ':' resets its category and ends the reading.
        {"adult:block-true|games|news:block-true",
         {{"adult", {{"block", true}}}, {"games", {}}},
         {}},
        {"games:block-true|games:", {{"games", {}}}, {}},
        {"a:x-true|b:y-true:z", {{"a", {{"x", true}}}, {"b", {}}}, {}},
        // An empty item names no category: the reading ends there.
        {"a:x-true||b:y-true", {{"a", {{"x", true}}}}, {}},
        {"|b:y-true", {}, {}},
        // A refused piece ends its item; the next item is read.
        {"adult:block-true,log|games:block-true",
         {{"adult", {{"block", true}}}, {"games", {{"block", true}}}},
         {"log"}},
        {"a:x-1-2,y-true|b:,z-true|c:w-true", {{"c", {{"w", true}}}}, {"x-1-2", ""}},
    };
    for (const auto& c : cases) {
        const CategoryActionsValue value = parseCategoryActions(c.text);
        EXPECT_EQ(value.actions, c.actions) << c.text;
        EXPECT_EQ(value.refused, c.refused) << c.text;
    }
}

TEST(UrlFilteringGrammar, CategoryLists) {
    const struct {
        std::string text;
        CategoryNumbers malware;
        CategoryNumbers phishing;
        Pieces refused;
    } cases[] = {
        {"MALWARE:1,2|PHISING:3", {1, 2}, {3}, {}},
        {"PHISHING:3", {}, {}, {"PHISHING"}},
        {"MALWARE:x,-1,4294967297", {0, 4294967295u, 1}, {}, {}},
        {"malware:1|MALWARE:2|PHISING:4|MALWARE:5", {2, 5}, {4}, {"malware"}},
        // Items without exactly one ':' are skipped without a word.
        {"MALWARE|MALWARE:1:2|PHISING:7|:", {}, {7}, {}},
        {"", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const CategoryListsValue value = parseCategoryLists(c.text);
        EXPECT_EQ(value.malware, c.malware) << c.text;
        EXPECT_EQ(value.phishing, c.phishing) << c.text;
        EXPECT_EQ(value.refused, c.refused) << c.text;
    }
}

TEST(UrlFilteringGrammar, DeactivatedIntervals) {
    const struct {
        std::string text;
        DeactivatedIntervalMap intervals;
        Pieces refused;
    } cases[] = {
        {"mon:08:00-12:00,14:00-18:00|sat:00:00-23:59",
         {{"mon", {{"08:00", "12:00"}, {"14:00", "18:00"}}}, {"sat", {{"00:00", "23:59"}}}},
         {}},
        // A refused range ends its item; the next item is read.
        {"a:1-2,3|b:4-5", {{"a", {{"1", "2"}}}, {"b", {{"4", "5"}}}}, {"3"}},
        {"a:1-2-3,4-5|b:-x", {{"b", {{"", "x"}}}}, {"1-2-3"}},
        // An item without ':' ends the reading.
        {"a:1-2|b|c:3-4", {{"a", {{"1", "2"}}}}, {"b"}},
        {"a:1-2||c:3-4", {{"a", {{"1", "2"}}}}, {""}},
        {"a:|b:1-|c:-", {}, {"1-", "-"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        const DeactivatedIntervalsValue value = parseDeactivatedIntervals(c.text);
        EXPECT_EQ(value.intervals, c.intervals) << c.text;
        EXPECT_EQ(value.refused, c.refused) << c.text;
    }
}

}  // namespace
}  // namespace qx::url_filtering
