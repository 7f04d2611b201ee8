// The ui.dat document of the debug-traces command: the area text, the deciphered text that
// counts as no document, and the shapes the edit refuses.
#include "commands/user_interface_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qx {
namespace {

using nlohmann::json;

TEST(UiTraceAreas, PiecesThatCountAndPiecesSkipped) {
    const struct {
        const char* text;
        json expected;
    } cases[] = {
        {"VRGP_SYNC_AREA:DEBUG,TYXXIPC_AREA_CLIENT:OFF",
         {{"TYXXIPC_AREA_CLIENT", 6}, {"VRGP_SYNC_AREA", 1}}},
        {"", json::object()},
        // No colon, two colons, an empty piece, a colon with nothing after it: all skipped.
        {"A,B:C:D,,E:", json::object()},
        {"A:verbose", {{"A", 7}}},
        {"A:NOT_SET,B:TRACE,C:FATAL,D:info", {{"A", 7}, {"B", 0}, {"C", 5}, {"D", 7}}},
        {"A:INFO,A:WARN", {{"A", 3}}},
        {":ERROR,X:WARN,", {{"", 4}, {"X", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json(parseUiTraceAreas(c.text)), c.expected);
    }
}

TEST(UiDocumentFromText, NoUsableDocumentGivesTheDefault) {
    const json defaultDocument = json::parse(kDefaultUiDocument);
    const std::vector<std::string> texts = {
        "",
        "{}",
        "[]",
        "null",
        "  {} ",
        "{\"Console\":",
        "not json",
        "{} trailing",
        std::string("\0{\"Console\":{}}", 15),
        std::string(600, '['),  // nested beyond the parser's limit
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(uiDocumentFromText(text, "ui.dat"), defaultDocument);
    }
}

TEST(UiDocumentFromText, AnyOtherValueIsKeptForTheCheck) {
    // The zero padding after the text ends it.
    const std::string padded = std::string("{\"Other\": 1}") + std::string(4, '\0') + "junk";
    EXPECT_EQ(uiDocumentFromText(padded, "ui.dat"), json({{"Other", 1}}));
    EXPECT_EQ(uiDocumentFromText("[1]", "ui.dat"), json::array({1}));
    EXPECT_EQ(uiDocumentFromText("false", "ui.dat"), json(false));
    EXPECT_EQ(uiDocumentFromText("\"\"", "ui.dat"), json(""));
}

TEST(ApplyUiDebugTraces, SetsBothComponentsKeepingEverythingElse) {
    json document = json::parse(kDefaultUiDocument);
    document["Console"]["Tracing"]["Enabled"] = "yes";  // any non-null value passes the check
    document["Console"]["Extra"] = {1, 2};
    document["Systray"]["Tracing"]["Areas"] = {{"OLD", 2}};
    json expected = document;
    ASSERT_EQ(applyUiDebugTraces(document, {{"A", 1}}, false), UiTracesEdit::kApplied);
    for (const char* component : {"Console", "Systray"}) {
        expected[component]["Tracing"]["Enabled"] = false;
        expected[component]["Tracing"]["Areas"] = {{"A", 1}};
    }
    EXPECT_EQ(document, expected);

    ASSERT_EQ(applyUiDebugTraces(document, {}, true), UiTracesEdit::kApplied);
    EXPECT_EQ(document["Systray"]["Tracing"]["Areas"], json::object());
    EXPECT_EQ(document["Console"]["Tracing"]["Enabled"], true);
    EXPECT_EQ(document["Console"]["Tracing"]["Path"],
              "{DATA_DIR}/log/vrelconsole_gui_{USER}_{PID}.log");
}

// A member missing or null, and a shape the components never write, told apart: a value of
// another type is that whatever is missing besides.
TEST(ApplyUiDebugTraces, RefusesShapesItCannotEdit) {
    const json tracing = {{"Tracing", {{"Enabled", true}}}};
    constexpr UiTracesEdit kMissing = UiTracesEdit::kMembersMissing;
    constexpr UiTracesEdit kTypes = UiTracesEdit::kUnexpectedTypes;
    const struct {
        json document;
        UiTracesEdit expected;
    } cases[] = {
        {json::array({1}), kTypes},
        {json("text"), kTypes},
        {json(""), kTypes},
        {json(3), kTypes},
        {json(true), kTypes},
        {{{"Console", tracing}}, kMissing},  // no Systray
        {{{"Systray", tracing}}, kMissing},
        {{{"Console", tracing}, {"Systray", nullptr}}, kMissing},
        {{{"Console", tracing}, {"Systray", {{"Tracing", nullptr}}}}, kMissing},
        {{{"Console", tracing}, {"Systray", {{"Tracing", {{"Enabled", nullptr}}}}}}, kMissing},
        {{{"Console", tracing}, {"Systray", {{"Tracing", json::object()}}}}, kMissing},
        {{{"Console", tracing}, {"Systray", "on"}}, kTypes},
        {{{"Console", tracing}, {"Systray", {{"Tracing", json::array({true})}}}}, kTypes},
        {{{"Console", {{"Tracing", 1}}}, {"Systray", tracing}}, kTypes},
        {{{"Console", 5}, {"Systray", json::array()}}, kTypes},
        {{{"Console", nullptr}, {"Systray", 5}}, kTypes},
        {{{"Console", {{"Tracing", json::object()}}}, {"Systray", {{"Tracing", "on"}}}}, kTypes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.dump());
        json document = c.document;
        EXPECT_EQ(applyUiDebugTraces(document, {{"A", 1}}, false), c.expected);
        // Nothing the command sets was changed.
        EXPECT_EQ(document.dump().find("\"A\""), std::string::npos);
    }
}

}  // namespace
}  // namespace qx
