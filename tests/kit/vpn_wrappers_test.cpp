// The VPN wrappers ("CMD_VPN") against the stand-in agent: exact requests, result codes,
// outputs written together or not at all, and traces, read from its journal.
#include "kit/vpn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

class VpnWrappersTest : public test::WrapperFixture {
  protected:
    // A match on the command and operation only, so every request of that operation takes the
    // rule's answers in turn, one per call.
    static json vpnMatch(int operation) { return {{"CMD", "CMD_VPN"}, {"OPT", operation}}; }
    static json answer(const std::string& text) { return {{"answer", text}}; }

    // The defaults are non-empty, so a wrapper that wrote any one of the three outputs on a
    // failing call would change the struct, and the equality check would see it.
    struct Country {
        std::string code = "c", name = "n", city = "t";
        bool operator==(const Country& other) const {
            return code == other.code && name == other.name && city == other.city;
        }
    };
};

// The size is passed on its own, so the SecretBytes holds exactly the text's bytes, including the
// quote and non-ASCII bytes used below.
SecretBytes secret(const std::string& text) { return SecretBytes(text.data(), text.size()); }

// The list as "[city|name|code]" entries, to compare and show in one go.
std::string describe(const std::vector<VpnCountry>& list) {
    std::string text;
    for (const VpnCountry& c : list) {
        text += "[" + c.city + "|" + c.name + "|" + c.code + "]";
    }
    return text;
}

// The expected codes rely on the first matching rule answering. The empty and the quoted non-ASCII
// password each reach their exact rule (0), any other password gets 17, and every other operation
// falls to the catch-all 5.
TEST_F(VpnWrappersTest, EveryOperationSendsItsMembersWithAContainer) {
    // The journal hides "Pass", so the password is proved by the rule it matches.
    useRules({rule({{"CMD", "CMD_VPN"}, {"OPT", 0}, {"Pass", ""}}, {{{"rc", 0}}}),
              rule({{"CMD", "CMD_VPN"}, {"OPT", 0}, {"Pass", "p \"w\"\u00e9"}}, {{{"rc", 0}}}),
              rule({{"CMD", "CMD_VPN"}, {"OPT", 0}}, {{{"rc", 17}}}),
              rule({{"CMD", "CMD_VPN"}}, {{{"rc", 5}}})});
    KitHandle& kit = readyKit();
    std::string code, name, city;
    std::vector<VpnCountry> countries;
    // Shared by the counter and status readers; both start at zero to show that failing calls
    // write nothing.
    unsigned first = 0, second = 0;
    EXPECT_EQ(vpnLogin(kit, "me@vpn", secret("")), 0);
    EXPECT_EQ(vpnLogin(kit, "me@vpn", secret("p \"w\"\u00e9")), 0);
    EXPECT_EQ(vpnLogin(kit, "me@vpn", secret("other")), 17);
    EXPECT_EQ(vpnStart(kit, "alice", "ES", "Madrid", code, name, city), 5);
    EXPECT_EQ(vpnStop(kit, ""), 5);
    EXPECT_EQ(vpnGetCurrentCountry(kit, "alice", code, name, city), 5);
    EXPECT_EQ(vpnGetCountries(kit, "alice", countries), 5);
    EXPECT_EQ(vpnGetTrafficCounters(kit, "alice", first, second), 5);
    EXPECT_EQ(vpnGetStatus(kit, "b\u00f6b", first), 5);

    // Logged requests are compared as four-space indented JSON, and the journal shows the password
    // as "<redacted>". That is why the three logins look the same here, and why the rules above
    // are what tell the passwords apart.
    const std::string login =
        indented(R"({"CMD": "CMD_VPN", "OPT": 0, "User": "me@vpn", "Pass": "<redacted>"})");
    // The nine requests appear in call order, with operations 1 to 6 each sending LocalUser, even
    // when it is empty.
    EXPECT_EQ(sentRequests(),
              (std::vector<std::string>{
                  login, login, login,
                  indented(R"({"CMD": "CMD_VPN", "OPT": 1, "Country": "ES", "City": "Madrid",
                               "LocalUser": "alice"})"),
                  indented(R"({"CMD": "CMD_VPN", "OPT": 2, "LocalUser": ""})"),
                  indented(R"({"CMD": "CMD_VPN", "OPT": 3, "LocalUser": "alice"})"),
                  indented(R"({"CMD": "CMD_VPN", "OPT": 4, "LocalUser": "alice"})"),
                  indented(R"({"CMD": "CMD_VPN", "OPT": 5, "LocalUser": "alice"})"),
                  indented(R"({"CMD": "CMD_VPN", "OPT": 6, "LocalUser": "b\u00f6b"})")}));
    // Every request, whatever its operation, must have been sent with a result container.
    for (const json& record : journal("DoCommandEx")) {
        EXPECT_EQ(record["container"], true);
    }
    EXPECT_TRUE(code.empty() && name.empty() && city.empty() && countries.empty());
    EXPECT_EQ(first + second, 0u);
    // Seven failures: the login answered 17 plus the six calls answered 5. The two logins that
    // returned 0 write no trace.
    const auto failures = traces("DoTraceEx");
    ASSERT_EQ(failures.size(), 7u);
    EXPECT_EQ(failures[0], json({4, "vpnLogin", "ERROR: 17\n"}));
    EXPECT_EQ(failures[6], json({4, "vpnGetStatus", "ERROR: 5\n"}));
}

// 2 comes from a handle that was never set up, 6 from one that is loaded but not initialised. In
// both cases the outputs keep their values and no request reaches the agent.
TEST_F(VpnWrappersTest, NothingIsSentWithoutAnInitialisedKit) {
    std::string text = "kept";
    unsigned number = 3;
    std::vector<VpnCountry> countries;
    EXPECT_EQ(vpnLogin(*getKitHandle(), "u", secret("p")), 2);
    EXPECT_EQ(vpnGetStatus(*getKitHandle(), "u", number), 2);
    KitHandle& loaded = loadedOnlyKit();
    EXPECT_EQ(vpnStop(loaded, "u"), 6);
    EXPECT_EQ(vpnStart(loaded, "u", "ES", "Madrid", text, text, text), 6);
    EXPECT_EQ(vpnGetCountries(loaded, "u", countries), 6);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(number, 3u);
    EXPECT_TRUE(journal("DoCommandEx").empty());
}

TEST_F(VpnWrappersTest, CountryReadersWriteTheirThreeOutputsTogether) {
    // Both rules get this same list, so each reader below goes through the seven answers in this
    // order.
    const json answers = {
        answer(R"({"CountryName": "Spain", "CountryCity": "Madrid", "CountryCode": "ES"})"),
        answer(R"({"CountryName": "Spain", "CountryCity": "Madrid", "CountryCode": 34})"),
        answer(R"({"CountryName": "Spain", "CountryCity": "Madrid"})"),
        answer("null"),
        answer(""),
        answer("[]"),
        answer("{\"CountryName\""),
    };
    useRules({rule(vpnMatch(1), answers), rule(vpnMatch(3), answers)});
    KitHandle& kit = readyKit();
    using Reader = int (*)(KitHandle&, std::string&, std::string&, std::string&);
    // The lambdas capture nothing, so they convert to the plain Reader pointer stored in the
    // table.
    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"vpnStart",
         [](KitHandle& k, std::string& code, std::string& name, std::string& city) {
             return vpnStart(k, "u", "ES", "Madrid", code, name, city);
         }},
        {"vpnGetCurrentCountry",
         [](KitHandle& k, std::string& code, std::string& name, std::string& city) {
             return vpnGetCurrentCountry(k, "u", code, name, city);
         }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.name);
        // This clears the previous reader's trace records, so the check at the end sees only this
        // reader's.
        clearJournal();
        Country out;
        EXPECT_EQ(r.read(kit, out.code, out.name, out.city), 0);
        EXPECT_EQ(out.code, "ES");
        EXPECT_EQ(out.name, "Spain");
        EXPECT_EQ(out.city, "Madrid");
        // The struct goes back to its defaults after the good answer, so the check after the
        // failures compares against untouched values.
        out = Country();
        // A numeric CountryCode gives 20, and so does the next answer, where CountryCode is
        // missing.
        EXPECT_EQ(r.read(kit, out.code, out.name, out.city), 20);
        EXPECT_EQ(r.read(kit, out.code, out.name, out.city), 20);
        EXPECT_EQ(r.read(kit, out.code, out.name, out.city), 20);  // null: an empty object
        // An empty answer gives 12. The array and the cut-off text that follow escape as
        // exceptions rather than result codes.
        EXPECT_EQ(r.read(kit, out.code, out.name, out.city), 12);
        EXPECT_THROW(r.read(kit, out.code, out.name, out.city), json::type_error);
        EXPECT_THROW(r.read(kit, out.code, out.name, out.city), json::parse_error);
        EXPECT_TRUE(out == Country());
        // Four traces: "parsing data" for each of the three 20s and "Invalid response" for the 12.
        // The two throwing calls write no trace.
        EXPECT_EQ(traces("DoTrace"), (std::vector<json>{{4, r.name, "ERROR: parsing data\n"},
                                                        {4, r.name, "ERROR: parsing data\n"},
                                                        {4, r.name, "ERROR: parsing data\n"},
                                                        {4, r.name, "ERROR: Invalid response\n"}}));
    }
}

TEST_F(VpnWrappersTest, CountryListIsAppendedInTheAgentsOrder) {
    const std::string spain = R"({"CountryCity": "Madrid", "CountryName": "Spain",
                                  "CountryCode": "ES"})";
    // In order: two entries, one entry, an empty list (all 0), an object list and an empty object
    // (20), an empty answer (12), then an element missing members (json out_of_range) and a string
    // element (type_error).
    useRules({rule(vpnMatch(4),
                   {answer(R"({"CountryList": [)" + spain +
                           R"(, {"CountryCity": "Berlin", "CountryName": "Germany",
                                "CountryCode": "DE"}]})"),
                    answer(R"({"CountryList": [)" + spain + "]}"), answer(R"({"CountryList": []})"),
                    answer(R"({"CountryList": {}})"), answer("{}"), answer(""),
                    answer(R"({"CountryList": [)" + spain + R"(, {"CountryCity": "Rome"}]})"),
                    answer(R"({"CountryList": [)" + spain + R"(, "Rome"]})")})});
    KitHandle& kit = readyKit();
    // The existing entry stays first, which shows that entries are added to the list rather than
    // replacing it.
    std::vector<VpnCountry> countries = {{"kept", "kept", "kept"}};
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 0);
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 0);
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 0);
    const std::string expected =
        "[kept|kept|kept][Madrid|Spain|ES][Berlin|Germany|DE]"
        "[Madrid|Spain|ES]";
    EXPECT_EQ(describe(countries), expected);
    // Failures that return a code leave the list exactly as it was.
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 20);
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 20);
    EXPECT_EQ(vpnGetCountries(kit, "u", countries), 12);
    EXPECT_EQ(describe(countries), expected);
    // A broken element leaves the entries before it in place.
    EXPECT_THROW(vpnGetCountries(kit, "u", countries), json::out_of_range);
    EXPECT_THROW(vpnGetCountries(kit, "u", countries), json::type_error);
    // Each throwing call had already added Spain, the good first element, so two more Madrid
    // entries remain.
    EXPECT_EQ(describe(countries), expected + "[Madrid|Spain|ES][Madrid|Spain|ES]");
}

TEST_F(VpnWrappersTest, CountersAndStatusAreReadAsUnsigned32Bit) {
    const struct {
        const char* answer;
        int expected;
        // The values expected when the call returns 0. On any other code, both outputs must keep
        // their starting value of 7.
        unsigned consumed, limit;
    } counterCases[] = {
        {R"({"TrafficConsumed": 10.9, "TrafficLimit": 100})", 0, 10, 100},
        {R"({"TrafficConsumed": -1, "TrafficLimit": 4294967297})", 0, 4294967295u, 1},
        {R"({"TrafficConsumed": 1, "TrafficLimit": "100"})", 20, 0, 0},
        {R"({"TrafficConsumed": 1, "TrafficLimit": true})", 20, 0, 0},
        {R"({"TrafficConsumed": 1e10, "TrafficLimit": 1})", 20, 0, 0},
        {R"({"TrafficConsumed": 1})", 20, 0, 0},
        {"null", 20, 0, 0},
        {"", 12, 0, 0},
    };
    const struct {
        const char* answer;
        int expected;
        unsigned status;
    } statusCases[] = {
        {R"({"Status": 3})", 0, 3},
        {R"({"Status": 2.5})", 0, 2},
        {R"({"Status": -4.5})", 20, 0},
        {R"({"Status": "3"})", 20, 0},
        {"null", 20, 0},
        {"", 12, 0},
    };
    json counterAnswers = json::array(), statusAnswers = json::array();
    for (const auto& c : counterCases) {
        counterAnswers.push_back(answer(c.answer));
    }
    for (const auto& c : statusCases) {
        statusAnswers.push_back(answer(c.answer));
    }
    useRules({rule(vpnMatch(5), counterAnswers), rule(vpnMatch(6), statusAnswers)});
    KitHandle& kit = readyKit();
    for (const auto& c : counterCases) {
        // Seven is a sentinel; any write on a failing path would replace it.
        unsigned consumed = 7, limit = 7;
        EXPECT_EQ(vpnGetTrafficCounters(kit, "u", consumed, limit), c.expected) << c.answer;
        EXPECT_EQ(consumed, c.expected == 0 ? c.consumed : 7u) << c.answer;
        EXPECT_EQ(limit, c.expected == 0 ? c.limit : 7u) << c.answer;
    }
    for (const auto& c : statusCases) {
        unsigned status = 7;
        EXPECT_EQ(vpnGetStatus(kit, "u", status), c.expected) << c.answer;
        EXPECT_EQ(status, c.expected == 0 ? c.status : 7u) << c.answer;
    }
    const auto written = traces("DoTrace");
    // Ten traces: six counter failures (five 20s, then the empty answer's 12) and four status
    // failures (three 20s, then 12). So index 5 and index 9 are the two "Invalid response" traces.
    ASSERT_EQ(written.size(), 10u);
    EXPECT_EQ(written[0], json({4, "vpnGetTrafficCounters", "ERROR: parsing data\n"}));
    EXPECT_EQ(written[5], json({4, "vpnGetTrafficCounters", "ERROR: Invalid response\n"}));
    EXPECT_EQ(written[9], json({4, "vpnGetStatus", "ERROR: Invalid response\n"}));
}

}  // namespace
}  // namespace qx
