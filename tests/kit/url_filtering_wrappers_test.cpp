// The URL-filtering wrappers ("CMD_URL_FILTERING") against the stand-in agent: the exact
// request of every setter and reader, whether a result container went with it, the traces,
// and what each reader makes of good, empty, foreign and malformed answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/url_filtering_queries.h"
#include "kit/url_filtering_settings.h"
#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// A pattern with CMD only, so it matches every URL-filtering request whatever its OPT or other
// members.
const json kMatchAll = {{"CMD", "CMD_URL_FILTERING"}};

class UrlFilteringWrappersTest : public test::WrapperFixture {
  protected:
    // [request, container passed] of every request the stand-in received.
    std::vector<std::pair<std::string, bool>> sent() const {
        // Pairs in the order the requests reached DoCommandEx, ready to compare with lists built
        // by dump(4).
        std::vector<std::pair<std::string, bool>> out;
        for (const json& record : journal("DoCommandEx")) {
            out.emplace_back(record["request"].get<std::string>(), record["container"].get<bool>());
        }
        return out;
    }
    // A stand-in answering every URL-filtering request with `answers` in turn.
    KitHandle& kitAnswering(const json& answers) {
        // The rule's answers are used in call order; a one-entry list, as in the setter test,
        // serves every call.
        useRules({rule(kMatchAll, answers)});
        return readyKit();
    }
};

TEST_F(UrlFilteringWrappersTest, SettersSendTheirMembersWithoutAContainer) {
    // A single answer with rc 0 covers all twenty-one setter calls below.
    KitHandle& kit = kitAnswering({{{"rc", 0}, {"noResult", true}}});
    const bool yes = true;
    const unsigned hour = 3600;
    // Largest 32-bit unsigned value, checked to reach TTL_PHISING without narrowing.
    const unsigned maxTtl = 4294967295u;
    // Lambdas capture kit and the pointer targets by reference, so each row runs against the same
    // ready kit.
    const struct {
        std::function<int()> call;
        const char* request;  // compact form, "CMD" left out
    } cases[] = {
        {[&] { return setUrlFilteringProtectionStatus(kit, true); },
         R"({"OPT": 2, "VALUE": true})"},
        {[&] { return setUrlFilteringMonitorEnabled(kit, false); },
         R"({"OPT": 28, "VALUE": false})"},
        {[&] { return setUrlFilteringMonitorLocalAlerts(kit, true); },
         R"({"OPT": 26, "VALUE": true})"},
        {[&] { return setUrlFilteringMonitorStatus(kit, {}); }, R"({"OPT": 4, "VALUE": {}})"},
        {[&] {
             // The empty user name is a valid key, and sorted keys put "" before "bob" in the
             // request.
             return setUrlFilteringMonitorStatus(kit, {{"bob", false}, {"", true}});
         },
         R"({"OPT": 4, "VALUE": {"": true, "bob": false}})"},
        {[&] { return setUrlFilteringMonitorStatusByUser(kit, "alice", true); },
         R"({"OPT": 5, "STATUS": true, "USER": "alice"})"},
        {[&] {
             return setUrlFilteringDenyUnconfiguredCategories(kit, {{"a", true}});
         },
         R"({"OPT": 17, "VALUE": {"a": true}})"},
        {[&] { return setUrlFilteringDenyUnconfiguredCategoriesByUser(kit, "", false); },
         R"({"OPT": 18, "USER": "", "VALUE": false})"},
        {[&] { return setUrlFilteringMalwareUrlWhitelist(kit, {}); }, R"({"OPT": 9, "VALUE": []})"},
        {[&] {
             // URL lists are sent as arrays that keep their order and duplicates.
             return setUrlFilteringMalwareUrlWhitelist(kit, {"b.example", "a", "b.example"});
         },
         R"({"OPT": 9, "VALUE": ["b.example", "a", "b.example"]})"},
        {[&] {
             return setUrlFilteringMonitorUrlWhitelist(kit, {{"u", {}}, {"v", {"x", "x"}}});
         },
         R"({"OPT": 11, "VALUE": {"u": [], "v": ["x", "x"]}})"},
        {[&] {
             return setUrlFilteringMonitorUrlWhitelistByUser(kit, "u", {"x", ""});
         },
         R"({"LIST": ["x", ""], "OPT": 12, "USER": "u"})"},
        {[&] { return setUrlFilteringMonitorUrlBlacklist(kit, {}); },
         R"({"OPT": 14, "VALUE": {}})"},
        {[&] { return setUrlFilteringMonitorUrlBlacklistByUser(kit, "u", {}); },
         R"({"LIST": [], "OPT": 15, "USER": "u"})"},
        {[&] {
             // Both category lists are sent as MALWARE and PHISING arrays, with 4294967295
             // unchanged and an empty list as [].
             return setUrlFilteringCategories(kit, {1, 4294967295u}, {});
         },
         R"({"MALWARE": [1, 4294967295], "OPT": 20, "PHISING": []})"},
        {[&] {
             return setUrlFilteringActionCategories(kit, {{"adult", {{"log", false}}}, {"x", {}}});
         },
         R"({"OPT": 22, "VALUE": {"adult": {"log": false}, "x": {}}})"},
        {[&] {
             return setUrlFilteringDeactivatedIntervals(kit, {{"mon", {{"08:00", "12:00"}}}});
         },
         R"({"OPT": 24, "VALUE": {"mon": {"08:00": "12:00"}}})"},
        {[&] {
             // With all five pointers null, the request carries only OPT 7; each non-null pointer
             // adds one member.
             return set_url_filtering_set_config(kit, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         R"({"OPT": 7})"},
        {[&] {
             // Only the third pointer is set, and it becomes TTL_MALWARE.
             return set_url_filtering_set_config(kit, nullptr, nullptr, &hour, nullptr, nullptr);
         },
         R"({"OPT": 7, "TTL_MALWARE": 3600})"},
        {[&] { return set_url_filtering_set_config(kit, &yes, &yes, &hour, &maxTtl, &yes); },
         R"({"DETECTION_PHISING": true, "DETECTION_VIRUS": true, "OPT": 7, "TTL_MALWARE": 3600,
             "TTL_PHISING": 4294967295, "URLFILTER_USE_MULTIUSER_CONFIG": true})"},
    };
    // Each expected request is the compact form plus CMD, dumped with a four-space indent, paired
    // with false for "no container".
    std::vector<std::pair<std::string, bool>> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.request;
        json request = json::parse(c.request);
        request["CMD"] = "CMD_URL_FILTERING";
        expected.emplace_back(request.dump(4), false);
    }
    // The one setter that passes a container (and drops what it receives).
    EXPECT_EQ(setUrlFilteringProtectionConfigStatus(kit, false, true), 0);
    expected.emplace_back(indented(R"({"CMD": "CMD_URL_FILTERING", "DETECTION_PHISING": true,
                     "DETECTION_VIRUS": false, "OPT": 7})"),
                          true);
    // The whole list must match in call order, including the container flag of each request.
    EXPECT_EQ(sent(), expected);
}

TEST_F(UrlFilteringWrappersTest, SetterFailuresTraceUnderTheirNameOrTheirTwinsName) {
    // Every request is answered with code 17, so each setter below traces once through DoTraceEx.
    KitHandle& kit = kitAnswering({{{"rc", 17}}});
    EXPECT_EQ(setUrlFilteringMonitorStatusByUser(kit, "u", true), 17);
    EXPECT_EQ(setUrlFilteringMonitorUrlWhitelistByUser(kit, "u", {}), 17);
    EXPECT_EQ(setUrlFilteringMonitorUrlBlacklistByUser(kit, "u", {}), 17);
    EXPECT_EQ(setUrlFilteringDenyUnconfiguredCategoriesByUser(kit, "u", true), 17);
    EXPECT_EQ(setUrlFilteringProtectionConfigStatus(kit, true, true), 17);
    // The ByUser variants of the whitelist, blacklist and deny setters trace under the name
    // without ByUser; setUrlFilteringMonitorStatusByUser keeps its own.
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "setUrlFilteringMonitorStatusByUser", "ERROR: 17\n"},
                                 {4, "setUrlFilteringMonitorUrlWhitelist", "ERROR: 17\n"},
                                 {4, "setUrlFilteringMonitorUrlBlacklist", "ERROR: 17\n"},
                                 {4, "setUrlFilteringDenyUnconfiguredCategories", "ERROR: 17\n"},
                                 {4, "setUrlFilteringProtectionConfigStatus", "ERROR: 17\n"}}));
}

TEST_F(UrlFilteringWrappersTest, NothingIsSentToAKitThatIsNotReady) {
    // A ready answer is installed so that any request that did get through would be visible in the
    // journal and in the outputs.
    useRules({rule(kMatchAll, {{{"rc", 0}, {"answer", R"({"RESULT_VALUE": true})"}}})});
    bool flag = false;
    UserFlagMap flags = {{"kept", true}};
    // No kit at all: 2, except the monitor flag's reader, which says 1.
    EXPECT_EQ(setUrlFilteringProtectionStatus(*getKitHandle(), true), 2);
    EXPECT_EQ(getUrlFilteringMonitorStatus(*getKitHandle(), flags), 2);
    EXPECT_EQ(getUrlFilteringMonitorEnabled(*getKitHandle(), flag), 1);
    // Loaded but not initialised: 6 everywhere.
    KitHandle& kit = loadedOnlyKit();
    EXPECT_EQ(setUrlFilteringCategories(kit, {1}, {2}), 6);
    EXPECT_EQ(getUrlFilteringMonitorStatus(kit, flags), 6);
    EXPECT_EQ(getUrlFilteringMonitorEnabled(kit, flag), 6);
    // The outputs keep their starting values, and the journal stays empty.
    EXPECT_EQ(flags, (UserFlagMap{{"kept", true}}));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(sent().empty());
}

TEST_F(UrlFilteringWrappersTest, ReadersSendTheirOperationWithAContainerAndConvertTheValue) {
    // Eleven answers in reader call order; entries without an rc still produce 0, as the
    // expectations show.
    KitHandle& kit =
        kitAnswering({{{"rc", 0}, {"json", {{"RESULT_VALUE", true}}}},
                      {{"json", {{"RESULT_VALUE", {{"a", true}, {"b", false}}}}}},
                      {{"json", {{"RESULT_VALUE", {{"x", false}}}}}},
                      {{"json", {{"RESULT_VALUE", {"u1", "u2", "u1"}}}}},
                      {{"json", {{"RESULT_VALUE", {{"bob", {"w"}}, {"al", json::array()}}}}}},
                      {{"json", {{"RESULT_VALUE", {{"eve", {"b1"}}}}}}},
                      {{"json", {{"MALWARE", {7.0, 3}}, {"PHISING", json::array()}}}},
                      {{"json", {{"RESULT_VALUE", {{"adult", {{"block", true}}}}}}}},
                      {{"json", {{"RESULT_VALUE", {{"mon", {{"08:00", "12:00"}}}}}}}},
                      {{"json", {{"RESULT_VALUE", false}}}},
                      {{"answer", "[1, 2]"}}});
    bool protection = false;
    // The pre-filled "dropped" entry disappears: readers replace the whole map, unlike
    // getTranslates, which merges.
    UserFlagMap monitor = {{"dropped", true}};
    UserFlagMap deny;
    std::vector<std::string> malwareUrls;
    UserUrlListMap whitelist;
    UserUrlListMap blacklist;
    // Both category lists start as {9} and are replaced; MALWARE's 7.0 becomes 7.
    CategoryNumbers malware = {9};
    CategoryNumbers phishing = {9};
    CategoryActionMap actions;
    bool actionsRead = false;
    DeactivatedIntervalMap intervals;
    bool monitorEnabled = true;
    // The config reader stores the parsed answer whatever its shape; here it is an array with no
    // RESULT_VALUE.
    json config;
    EXPECT_EQ(getUrlFilteringProtectionStatus(kit, protection), 0);
    EXPECT_EQ(getUrlFilteringMonitorStatus(kit, monitor), 0);
    EXPECT_EQ(getUrlFilteringDenyUnconfiguredCategories(kit, deny), 0);
    EXPECT_EQ(getUrlFilteringMalwareUrlWhitelist(kit, malwareUrls), 0);
    EXPECT_EQ(getUrlFilteringMonitorUrlWhitelist(kit, whitelist), 0);
    EXPECT_EQ(getUrlFilteringMonitorUrlBlacklist(kit, blacklist), 0);
    EXPECT_EQ(getUrlFilteringCategories(kit, malware, phishing), 0);
    EXPECT_EQ(getUrlFilteringActionCategories(kit, actions, &actionsRead), 0);
    EXPECT_EQ(getUrlFilteringDeactivatedIntervals(kit, intervals), 0);
    EXPECT_EQ(getUrlFilteringMonitorEnabled(kit, monitorEnabled), 0);
    EXPECT_EQ(get_url_filtering_get_config(kit, config), 0);

    EXPECT_TRUE(protection);
    EXPECT_EQ(monitor, (UserFlagMap{{"a", true}, {"b", false}}));
    EXPECT_EQ(deny, (UserFlagMap{{"x", false}}));
    // Vectors keep the answer's order and duplicates; maps (next lines) come out in key order, so
    // "al" precedes "bob".
    EXPECT_EQ(malwareUrls, (std::vector<std::string>{"u1", "u2", "u1"}));
    EXPECT_EQ(whitelist, (UserUrlListMap{{"al", {}}, {"bob", {"w"}}}));
    EXPECT_EQ(blacklist, (UserUrlListMap{{"eve", {"b1"}}}));
    EXPECT_EQ(malware, (CategoryNumbers{7, 3}));
    EXPECT_TRUE(phishing.empty());
    EXPECT_EQ(actions, (CategoryActionMap{{"adult", {{"block", true}}}}));
    EXPECT_TRUE(actionsRead);
    EXPECT_EQ(intervals, (DeactivatedIntervalMap{{"mon", {{"08:00", "12:00"}}}}));
    EXPECT_FALSE(monitorEnabled);
    EXPECT_EQ(config, json::parse("[1, 2]"));

    std::vector<std::pair<std::string, bool>> expected;
    // OPT of each reader in the order called above; every reader sends only CMD and OPT, with a
    // container.
    for (const int operation : {1, 3, 16, 8, 10, 13, 19, 21, 23, 27, 6}) {
        expected.emplace_back(json{{"CMD", "CMD_URL_FILTERING"}, {"OPT", operation}}.dump(4), true);
    }
    EXPECT_EQ(sent(), expected);
    // Successful reads leave no trace of either kind.
    EXPECT_TRUE(allTraces().empty());
}

// Empty answers and answers that are not objects leave the output as it was: the common
// path says 0, the monitor flag's reader 1. A failing code comes back as it is.
TEST_F(UrlFilteringWrappersTest, UnusableAnswersLeaveTheOutput) {
    // Answers by reader: four for the whitelist reader, three for the monitor-flag reader, one for
    // the action-categories reader.
    KitHandle& kit = kitAnswering({{{"answer", ""}},
                                   {{"answer", "[true]"}},
                                   {{"answer", "null"}},
                                   {{"rc", 4}, {"answer", "{}"}},
                                   {{"answer", ""}},
                                   {{"answer", "[]"}},
                                   {{"json", {{"VALUE", true}}}},
                                   {{"answer", "\"text\""}}});
    const UserUrlListMap before = {{"kept", {"x"}}};
    // Empty, [true], null, then code 4 (returned even though its "{}" answer is an object); the
    // lists stay equal to before throughout.
    for (const int expectedRc : {0, 0, 0, 4}) {
        UserUrlListMap lists = before;
        EXPECT_EQ(getUrlFilteringMonitorUrlWhitelist(kit, lists), expectedRc);
        EXPECT_EQ(lists, before);
    }
    // The object {"VALUE": true} still counts as invalid format, because it lacks RESULT_VALUE;
    // all three calls return 1.
    for (int i = 0; i < 3; ++i) {
        bool flag = true;
        EXPECT_EQ(getUrlFilteringMonitorEnabled(kit, flag), 1);
        EXPECT_TRUE(flag);
    }
    // A JSON string answer returns 0, sets valueRead to false and leaves the action map unchanged.
    bool valueRead = true;
    CategoryActionMap actions = {{"kept", {}}};
    EXPECT_EQ(getUrlFilteringActionCategories(kit, actions, &valueRead), 0);
    EXPECT_FALSE(valueRead);
    EXPECT_EQ(actions, (CategoryActionMap{{"kept", {}}}));

    // Builds a DoTrace record: level 3, function name, message.
    const auto trace = [](const char* function, const char* message) {
        return json{3, function, message};
    };
    const char* empty = "ERROR: The result data is empty.\n";
    const char* foreign = "ERROR: The result data has invalidad format.\n";
    EXPECT_EQ(traces("DoTrace"),
              (std::vector<json>{trace("getUrlFilteringMonitorUrlWhitelist", empty),
                                 trace("getUrlFilteringMonitorUrlWhitelist", foreign),
                                 trace("getUrlFilteringMonitorUrlWhitelist", foreign),
                                 trace("getUrlFilteringMonitorEnabled", empty),
                                 trace("getUrlFilteringMonitorEnabled", foreign),
                                 trace("getUrlFilteringMonitorEnabled", foreign),
                                 trace("getUrlFilteringActionCategories", foreign)}));
    // Only the code-4 answer goes through DoTraceEx, with the code in the message.
    EXPECT_EQ(traces("DoTraceEx"),
              (std::vector<json>{{4, "getUrlFilteringMonitorUrlWhitelist", "ERROR: 4\n"}}));
}

// Values of the wrong shape raise the JSON library's error and leave every output whole,
// the two category lists included: both are converted before either is replaced.
TEST_F(UrlFilteringWrappersTest, MalformedAnswersRaiseAndLeaveTheOutputs) {
    // {"OTHER": {}} holds null under OTHER, with no RESULT_VALUE at all.
    KitHandle& kit = kitAnswering({{{"json", {{"OTHER", {}}}}},
                                   {{"json", {{"RESULT_VALUE", "yes"}}}},
                                   {{"json", {{"RESULT_VALUE", 1}}}},
                                   {{"json", {{"PHISING", {1}}, {"MALWARE", {"x"}}}}},
                                   {{"json", {{"PHISING", {1}}, {"MALWARE", {1e10}}}}},
                                   {{"json", {{"PHISING", {-1.5}}, {"MALWARE", {2}}}}},
                                   {{"answer", "{\"RESULT_VALUE\": "}},
                                   {{"answer", ""}}});
    UserUrlListMap lists = {{"kept", {}}};
    // A missing RESULT_VALUE raises type_error here, not out_of_range as in getVolatileData.
    EXPECT_THROW(getUrlFilteringMonitorUrlWhitelist(kit, lists), json::type_error);
    EXPECT_EQ(lists, (UserUrlListMap{{"kept", {}}}));
    bool flag = true;
    // A string where a bool is expected and a number for the monitor flag both raise type_error,
    // and the flag stays true.
    EXPECT_THROW(getUrlFilteringProtectionStatus(kit, flag), json::type_error);
    EXPECT_THROW(getUrlFilteringMonitorEnabled(kit, flag), json::type_error);
    EXPECT_TRUE(flag);
    CategoryNumbers malware = {5};
    CategoryNumbers phishing = {6};
    // Bad MALWARE with good PHISING, then the reverse: neither list changes in any of the three
    // cases, including the one where 1e10 is too large.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(getUrlFilteringCategories(kit, malware, phishing), json::type_error);
    }
    EXPECT_EQ(malware, CategoryNumbers{5});
    EXPECT_EQ(phishing, CategoryNumbers{6});
    DeactivatedIntervalMap intervals;
    // A truncated object raises parse_error from the intervals reader.
    EXPECT_THROW(getUrlFilteringDeactivatedIntervals(kit, intervals), json::parse_error);
    json config = "kept";
    // The config reader parses even an empty answer and so raises, where the other readers trace
    // "empty" and return.
    EXPECT_THROW(get_url_filtering_get_config(kit, config), json::parse_error);
    EXPECT_EQ(config, "kept");
}

TEST_F(UrlFilteringWrappersTest, CounterReadersSendUserAndDateFiltersAndReadThreeLevels) {
    KitHandle& kit = kitAnswering(
        {{{"json", {{"RESULT_VALUE", {{"u", {{"adult", {{"a", true}, {"b", 7.9}, {"c", -1}}}}}}}}}},
         {{"json", {{"RESULT_VALUE", json::object()}}}},
         {{"json", {{"RESULT_VALUE", {{"u", {{"adult", 3}}}}}}}},
         {{"json", {{"RESULT_VALUE", {{"u", {{"adult", {{"a", 1e300}}}}}}}}}}});
    // Each filter is a one-key object mapping a date to SINCE and TO; the list is sent in this
    // order as DATEFILTERS.
    const DateFilterList filters = {
        {{"2024-03-01", {{"SINCE", 1709251200}, {"TO", 1709337599}}}},
        {{"2024-02-29", {{"SINCE", 1709164800}, {"TO", 1709251199}}}},
    };
    // The "dropped" entry is replaced, not merged.
    UrlFilteringCounters counters = {{"dropped", {}}};
    EXPECT_EQ(get_url_filtering_categories_counters(kit, "alice", filters, counters), 0);
    // Leaf conversion: true becomes 1, 7.9 is cut to 7, and -1 wraps to 4294967295.
    EXPECT_EQ(counters,
              (UrlFilteringCounters{{"u", {{"adult", {{"a", 1}, {"b", 7}, {"c", 4294967295u}}}}}}));
    // The empty RESULT_VALUE object is accepted and empties the counters; an empty user and an
    // empty filter list are still sent.
    EXPECT_EQ(getUrlFilteringMalwarePhisingCounters(kit, "", {}, counters), 0);
    EXPECT_TRUE(counters.empty());
    counters = {{"kept", {}}};
    // A category mapped to a number, and then a counter of 1e300, each raise type_error and leave
    // counters as they were.
    EXPECT_THROW(get_url_filtering_categories_counters(kit, "u", {}, counters), json::type_error);
    EXPECT_THROW(get_url_filtering_categories_counters(kit, "u", {}, counters), json::type_error);
    EXPECT_EQ(counters, (UrlFilteringCounters{{"kept", {}}}));

    const auto requests = sent();
    // Four requests were sent: the two calls that threw sent theirs before failing.
    ASSERT_EQ(requests.size(), 4u);
    // OPT 25 for category counters and 29 for the malware/phising counters; USER and DATEFILTERS
    // are present even when empty.
    EXPECT_EQ(requests[0].first, indented(R"({"CMD": "CMD_URL_FILTERING", "DATEFILTERS": [
        {"2024-03-01": {"SINCE": 1709251200, "TO": 1709337599}},
        {"2024-02-29": {"SINCE": 1709164800, "TO": 1709251199}}], "OPT": 25, "USER": "alice"})"));
    EXPECT_EQ(
        requests[1].first,
        indented(R"({"CMD": "CMD_URL_FILTERING", "DATEFILTERS": [], "OPT": 29, "USER": ""})"));
    // Counter readers pass a result container like the other readers.
    EXPECT_TRUE(requests[0].second && requests[1].second);
}

}  // namespace
}  // namespace qx
