// The pure parts of the quarantine commands: which items the not-restored listing keeps, and
// the element object that names one blocked element.
#include "commands/quarantine.h"

#include <gtest/gtest.h>

#include "testsupport/json_type_error.h"

namespace qx {
namespace {

using nlohmann::json;

// The listing walks the answer as the JSON library iterates any value.
TEST(NotRestoredItems, KeepsEverythingButRestoredOrNullObjects) {
    const struct {
        const char* answer;
        const char* kept;
    } cases[] = {
        {R"([{"n": 1, "RESTORED": false}, {"n": 2, "RESTORED": true}, {"n": 3, "RESTORED": null},
             {"n": 4}])",
         R"([{"n": 1, "RESTORED": false}, {"n": 4}])"},
        {R"([{"RESTORED": true}, {"RESTORED": null}])", "[]"},
        {R"([1, "x", [{"RESTORED": true}], null])", R"([1, "x", [{"RESTORED": true}], null])"},
        // An object answer: its member values in key order.
        {R"({"b": {"RESTORED": false}, "a": {"RESTORED": true}, "c": 7})",
         R"([{"RESTORED": false}, 7])"},
        {"5", "[5]"},
        {"null", "[]"},
        {"[]", "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notRestoredItems(json::parse(c.answer)), json::parse(c.kept)) << c.answer;
    }
    EXPECT_EQ(test::typeErrorOf([] { notRestoredItems(json::parse(R"([{"RESTORED": 1}])")); }),
              302);
}

TEST(QuarantineElement, NamesOnlyTheNonEmptyIdentifiers) {
    EXPECT_EQ(quarantineElement("f", "q"), (json{{"FUID", "f"}, {"INFODISCARD", "q"}}));
    EXPECT_EQ(quarantineElement("f", ""), (json{{"FUID", "f"}}));
    EXPECT_EQ(quarantineElement("", "q"), (json{{"INFODISCARD", "q"}}));
    EXPECT_TRUE(quarantineElement("", "").is_null());
}

}  // namespace
}  // namespace qx
