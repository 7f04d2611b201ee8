/*
 * Checks the configuration expansion helpers on JSON documents parsed in place and on deploy files
 * written to temporary folders. expandVariables replaces $(dotted.path) with document strings and
 * $CONFILE(KEY) with deploy file values, and kMaxExpandedLength bounds how far it grows.
 * getStringByPath and getExpandedString read single values, and the service helpers walk
 * ProtectionSettings.WatchdogService.Services to read or set a service's Enviroment. JSON type
 * errors are checked by their type_error id through typeErrorOf, so they must reach the caller
 * instead of being swallowed.
 */
#include "support/files/config_expansion.h"

#include <gtest/gtest.h>

#include "testsupport/json_type_error.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;
using test::TempDir;
using test::typeErrorOf;

// replaceAll edits text in place and returns std::string::npos in every case here. Matches are
// taken left to right without overlap, and the search resumes after the inserted text, so "aaa"
// with "aa" to "b" gives "ba".
TEST(ConfigExpansionTest, ReplaceAll) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    } const cases[] = {
        {"aXbX", "X", "YY", "aYYbYY"},
        {"aa", "a", "aa", "aaaa"},  // inserted text is not searched again
        {"aaa", "aa", "b", "ba"},
        {"none", "X", "Y", "none"},
        {"keep", "", "Y", "keep"},  // an empty pattern changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(replaceAll(text, c.from, c.to), std::string::npos);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(ConfigExpansionTest, DocumentReferencesTable) {
    json document = json::parse(R"j({
        "A": {"B": "x$(C)", "Deploy": "$CONFILE(DATA_DIR)/d"},
        "C": "y",
        "Ref": "$(A.Deploy)"
    })j");
    TempDir dir;
    // The OWN value looks like a document reference, so the last cases show whether deploy values
    // are expanded again.
    const std::string deploy = dir.write("deploy.conf", "DATA_DIR=/var/d\nOWN=$(C)\n");
    // A missing path or key expands to empty text, while a malformed reference stays as written.
    // In "$($(C)" the outer "$(" does not close on a valid name, so it stays and only $(C) becomes
    // y. Document values are expanded again, which is how $(Ref) reaches /var/d/d through
    // A.Deploy.
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"pre $(A.B) post", "pre xy post"},
        {"$(C)-$(C)", "y-y"},
        {"[$(Missing)][$(A.Missing)][$(No.Such.Path)]", "[][][]"},
        {"$() $( ) $(/x) $(a b) $(", "$() $( ) $(/x) $(a b) $("},
        {"$($(C)", "$(y"},
        {"$(Ref)", "/var/d/d"},     // deploy reference inside a document value
        {"$CONFILE(OWN)", "$(C)"},  // document reference inside a deploy value stays
        {"$CONFILE(NOPE)|", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandVariables(document, c.text, deploy), c.expected);
    }
}

// Self gains one pair of angle brackets per round and never resolves, so it stops within the cap
// and still holds a $(Self). Ping and Pong name each other, and the input comes back unchanged.
// Double doubles each round, and the lower bound shows that expansion runs on until it nears the
// cap.
TEST(ConfigExpansionTest, CyclesAndGrowthEnd) {
    json document = json::parse(R"j({"Self": "<$(Self)>", "Ping": "$(Pong)", "Pong": "$(Ping)",
                                    "Double": "$(Double)$(Double)"})j");
    const std::string self = expandVariables(document, "$(Self)");
    EXPECT_NE(self.find("$(Self)"), std::string::npos);
    EXPECT_LE(self.size(), kMaxExpandedLength);
    EXPECT_EQ(expandVariables(document, "$(Ping)"), "$(Ping)");

    const std::string doubled = expandVariables(document, "$(Double)");
    EXPECT_LE(doubled.size(), kMaxExpandedLength);
    EXPECT_GT(doubled.size(), kMaxExpandedLength / 4);
}

// With no deploy file, INSTALL_DIR and DATA_DIR fall back to fixed default folders, and any other
// key expands to empty text.
TEST(ConfigExpansionTest, DeployReferencesWithoutDeployConfig) {
    json document = json::object();
    TempDir dir;
    const std::string missing = dir.file("none.conf");
    EXPECT_EQ(expandVariables(document, "$CONFILE(INSTALL_DIR)/lib", missing),
              "/opt/torvo-security/endpoint/lib");
    EXPECT_EQ(expandVariables(document, "$CONFILE(DATA_DIR)", missing),
              "/var/opt/torvo-security/endpoint");
    EXPECT_EQ(expandVariables(document, "a$CONFILE(OTHER)b", missing), "ab");
}

// 306 is the library's id for value() on something that is not an object, and 302 is its id for
// reading a non-string as a string. Paths do not index arrays, so L.0 fails like a root array
// does, while a missing parent gives the default.
TEST(ConfigExpansionTest, TypeErrorsReachCaller) {
    json array = json::parse(R"(["x"])");
    EXPECT_EQ(typeErrorOf([&] { getStringByPath(array, "Name", ""); }), 306);
    EXPECT_EQ(typeErrorOf([&] { expandVariables(array, "$(Name)"); }), 306);

    json document = json::parse(R"({"N": 5, "L": ["a"]})");
    EXPECT_EQ(typeErrorOf([&] { expandVariables(document, "$(N)"); }), 302);
    EXPECT_EQ(typeErrorOf([&] { getStringByPath(document, "L.0", ""); }), 306);
    EXPECT_EQ(getStringByPath(document, "No.Parent", "dflt"), "dflt");
}

// The second argument names the section and the third the key. A missing key gives the default,
// which is expanded too, so $(Base) becomes /b. A missing section gives the default.
TEST(ConfigExpansionTest, GetExpandedString) {
    json document = json::parse(R"j({"Paths": {"Log": "$(Base)/log", "N": 1}, "Base": "/b"})j");
    EXPECT_EQ(getExpandedString(document, "Paths", "Log", "x"), "/b/log");
    EXPECT_EQ(getExpandedString(document, "Paths", "Missing", "$(Base)"), "/b");
    EXPECT_EQ(getExpandedString(document, "No.Such", "Log", "FALSE"), "FALSE");
    EXPECT_EQ(typeErrorOf([&] { getExpandedString(document, "Paths", "N", ""); }), 302);
    EXPECT_EQ(typeErrorOf([&] { getExpandedString(document, "Base", "k", ""); }), 306);
}

// Splices Services in as raw JSON text, so a test can give an array, an object or ill-shaped
// entries.
json watchdogWith(const char* services) {
    return json::parse(std::string(R"({"ProtectionSettings": {"WatchdogService": {"Services": )") +
                       services + "}}}");
}

// Two entries share the kvelhostd path and both set B. The third has no Path and so never matches.
const char kServices[] = R"([
    {"Path": "/opt/x/bin/kvelhostd", "Enviroment": {"A": "1", "B": "2"}},
    {"Path": "/opt/x/bin/kvelwatchdog", "Enviroment": {"A": "w"}},
    {"Enviroment": {"B": "no path"}},
    {"Path": "/opt/x/bin/kvelhostd", "Enviroment": {"B": "3", "C": "4"}}
])";

TEST(ConfigExpansionTest, ServiceEnvironment) {
    json document = watchdogWith(kServices);
    std::map<std::string, std::string> environment = {{"Keep", "k"}, {"A", "old"}};
    // Matching entries are merged in order into the existing map. Later entries overwrite earlier
    // keys, so B ends as 3, not 2, and keys that no entry sets, such as Keep, stay.
    getServiceEnvironment(document, "kvelhostd", environment);
    EXPECT_EQ(environment, (std::map<std::string, std::string>{
                               {"A", "1"}, {"B", "3"}, {"C", "4"}, {"Keep", "k"}}));

    std::map<std::string, std::string> all;
    getServiceEnvironment(document, "", all);  // every service with a Path
    EXPECT_EQ(all.at("A"), "w");
    EXPECT_EQ(all.at("B"), "3");

    // Arrays give index keys, a plain value the empty key; services as an object go by name.
    json shapes = watchdogWith(R"({"b": {"Path": "p", "Enviroment": ["x", "y"]},
                                   "a": {"Path": "p", "Enviroment": "plain"}})");
    std::map<std::string, std::string> shaped;
    getServiceEnvironment(shapes, "p", shaped);
    EXPECT_EQ(shaped, (std::map<std::string, std::string>{{"", "plain"}, {"0", "x"}, {"1", "y"}}));

    // Only the first matching service is read. B is 2 there, and C falls back to the default even
    // though the later entry sets it.
    EXPECT_EQ(getServiceEnvironmentValue(document, "kvelhostd", "B", "d"), "2");
    EXPECT_EQ(getServiceEnvironmentValue(document, "kvelhostd", "C", "d"), "d");  // first only
    EXPECT_EQ(getServiceEnvironmentValue(document, "nothing", "A", "d"), "d");
}

TEST(ConfigExpansionTest, SetServiceEnvironmentValue) {
    json document = watchdogWith(R"([{"Path": "/bin/kvelwatchdog"}, {"Path": "/bin/kvelhostd"},
                                     {"Path": "/bin/kvelhostd", "Enviroment": {}}])");
    // Only the first service whose Path matches gets the value, and its missing Enviroment is
    // created as an object. The later match keeps its empty one.
    EXPECT_TRUE(setServiceEnvironmentValue(document, "kvelhostd", "TORVO_TRACING_ENABLED", "TRUE"));
    const json& services = document["ProtectionSettings"]["WatchdogService"]["Services"];
    EXPECT_EQ(services[1]["Enviroment"], json::parse(R"({"TORVO_TRACING_ENABLED": "TRUE"})"));
    EXPECT_EQ(services[2]["Enviroment"], json::object());
    EXPECT_EQ(getServiceEnvironmentValue(document, "kvelhostd", "TORVO_TRACING_ENABLED", "FALSE"),
              "TRUE");

    const json before = document;
    EXPECT_FALSE(setServiceEnvironmentValue(document, "ZolvexDaemon", "V", "1"));
    EXPECT_EQ(document, before);

    // With no match the call returns false, yet on an empty document the walk still leaves a null
    // ProtectionSettings member behind.
    json empty = json::object();
    EXPECT_FALSE(setServiceEnvironmentValue(empty, "kvelhostd", "V", "1"));
    EXPECT_EQ(empty, json::parse(R"({"ProtectionSettings": null})"));
}

// 302 is thrown where a string is read from a number, and 305 where a string key is used on a
// string, an array or a number. getServiceEnvironment takes an array Enviroment, but
// getServiceEnvironmentValue does not.
TEST(ConfigExpansionTest, ServiceWalkTypeErrors) {
    json badPath = watchdogWith(R"([{"Path": 5}])");
    EXPECT_EQ(typeErrorOf([&] { setServiceEnvironmentValue(badPath, "x", "V", "1"); }), 302);
    json badService = watchdogWith(R"(["text"])");
    EXPECT_EQ(typeErrorOf([&] { setServiceEnvironmentValue(badService, "x", "V", "1"); }), 305);
    json arrayEnvironment = watchdogWith(R"([{"Path": "p", "Enviroment": ["a"]}])");
    EXPECT_EQ(typeErrorOf([&] { getServiceEnvironmentValue(arrayEnvironment, "p", "V", ""); }),
              305);
    json numberValue = watchdogWith(R"([{"Path": "p", "Enviroment": {"V": 1}}])");
    std::map<std::string, std::string> out;
    EXPECT_EQ(typeErrorOf([&] { getServiceEnvironment(numberValue, "p", out); }), 302);
    json notObject = json::parse(R"({"ProtectionSettings": 1})");
    EXPECT_EQ(typeErrorOf([&] { getServiceEnvironment(notObject, "p", out); }), 305);
}

}  // namespace
}  // namespace qx
