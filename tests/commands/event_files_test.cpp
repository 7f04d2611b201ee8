/*
 * Tests the event-file helpers: checkEventFileName on file names, splitEventFields on one line,
 * the field tables from event_tables.h, and EventNamer's naming and filtering of a line's fields.
 * Most tests run a table of cases through one call each and name the failing case with
 * SCOPED_TRACE or a streamed message. The last test builds random multi-line texts and streams
 * them through EventNamer and JsonStreamWriter the way a file's events are written. It then
 * requires the printed text to equal, byte for byte, what test::referenceDocument builds and
 * nlohmann::json prints.
 */
#include "commands/event_files.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/event_reference.h"
#include "commands/event_tables.h"
#include "support/json/json_stream_writer.h"

namespace qx {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The cases show the rules. The origin is the text between "templog." and the first "_" of the
// whole name, so "a_templog.abc_1.log_rts" has none. "templog" must match case. Only an exact
// ".log_rts" extension is accepted.
TEST(EventFileNames, AcceptedNamesAndTheirOrigins) {
    const struct {
        std::string name;
        EventFileVerdict verdict;
        std::string origin;
    } cases[] = {
        {"templog.edr_1.log_rts", EventFileVerdict::kEventFile, "edr"},
        {"templog.a.b_1.log_rts", EventFileVerdict::kEventFile, "a.b"},
        {"xtemplog.q_1.log_rts", EventFileVerdict::kEventFile, "q"},
        {"templog.x_y_z.log_rts", EventFileVerdict::kEventFile, "x"},
        // The first "_" of the whole name counts, even past the extension's dot.
        {"templog.abc.log_rts", EventFileVerdict::kEventFile, "abc.log"},
        {"templog.templog.a_1.log_rts", EventFileVerdict::kEventFile, "templog.a"},
        {"a_templog.abc_1.log_rts", EventFileVerdict::kNoOrigin, ""},
        {"templog._x.log_rts", EventFileVerdict::kNoOrigin, ""},
        {"templog.abc.LOG_RTS", EventFileVerdict::kOtherExtension, ""},
        {"abc_1.log_rts", EventFileVerdict::kNoTemplog, ""},
        {"Templog.abc_1.log_rts", EventFileVerdict::kNoTemplog, ""},
        {"templog.abc_1.LOG_RTS", EventFileVerdict::kOtherExtension, ""},
        {"templog.abc_1.log_rts.bak", EventFileVerdict::kOtherExtension, ""},
        {".log_rts", EventFileVerdict::kNoTemplog, ""},
        {"templog", EventFileVerdict::kNoExtension, ""},
    };
    // Rejected names are expected to come back with an empty origin, so origin is only meaningful
    // for kEventFile.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EventFileName checked = checkEventFileName(c.name);
        EXPECT_EQ(checked.verdict, c.verdict);
        EXPECT_EQ(checked.origin, c.origin);
    }
    // The extension is taken from the last dot, so the ".log_rts" inside this name does not count.
    EXPECT_EQ(checkEventFileName("templog.abc_1.log_rts.bak").extension, ".bak");
}

// The expected fields are those std::getline with ';' yields in the reference: an empty line has
// no fields, a final ";" adds no empty field, and a trailing "\r" stays in the last field.
TEST(EventFields, CutAtSemicolonsAsStreamReadsDo) {
    const struct {
        std::string line;
        std::vector<std::string_view> fields;
    } cases[] = {
        {"", {}},
        {";", {""}},
        {";;", {"", ""}},
        {"a", {"a"}},
        {"a;", {"a"}},
        {"a;;b", {"a", "", "b"}},
        {";a;;", {"", "a", ""}},
        {"a;b\r", {"a", "b\r"}},
    };
    // One vector is reused across all cases, so splitEventFields must replace its contents. The
    // "a" case, run after ";;", would fail otherwise.
    std::vector<std::string_view> fields;
    for (const auto& c : cases) {
        splitEventFields(c.line, fields);
        EXPECT_EQ(fields, c.fields) << c.line;
    }
}

// Table names must not collide with the members the namer adds itself (Event, EventOrigin) or with
// the INVALID_FIELD_ names it makes for extra fields.
TEST(EventTables, NamesAreDistinctAndNeverTheReservedOnes) {
    for (const std::int32_t id : eventIdsWithTables()) {
        SCOPED_TRACE(id);
        const EventFieldTable* table = findEventFieldTable(id);
        ASSERT_NE(table, nullptr);
        std::set<std::string_view> names(table->names.begin(), table->names.end());
        EXPECT_EQ(names.size(), table->names.size());
        for (const std::string_view name : names) {
            EXPECT_NE(name, kEventMember);
            EXPECT_NE(name, kEventOriginMember);
            EXPECT_NE(name.substr(0, kInvalidFieldPrefix.size()), kInvalidFieldPrefix);
        }
    }
    // Ids 99 and 199 share one table object, and id 2 has no table at all.
    EXPECT_EQ(findEventFieldTable(99), findEventFieldTable(199));
    EXPECT_EQ(findEventFieldTable(2), nullptr);
    // Id 60's second name contains a space, so names are plain text and not identifiers.
    EXPECT_EQ(findEventFieldTable(1)->names.size(), 32u);
    EXPECT_EQ(findEventFieldTable(60)->names[1], "Cadena Original");
}

// Runs one line through a fresh namer with origin "mon" and returns its sorted members. An empty
// filterName means no filter, and kept, when given, receives the namer's verdict.
Members named(const std::string& line, const std::string& filterName = "",
              const std::string& filterValue = "", bool* kept = nullptr) {
    EventNamer namer(filterName, filterValue);
    const bool keep = namer.name(line, "mon");
    if (kept != nullptr) {
        *kept = keep;
    }
    return namer.members();
}

// Members come out sorted as a std::map<std::string, std::string> sorts its keys, by byte. Field i
// takes the table's name i-1. For example, "0;x;;y" gives Message=x, Timestamp="" and
// TalveraVersion=y. Fields past the table become INVALID_FIELD_i, and for an id with no table
// every field lands on one INVALID_ORIGIN name.
TEST(EventNamer, NamesFieldsByTheEventId) {
    const struct {
        std::string line;
        Members members;
    } cases[] = {
        {"29;ts;2;1;x",
         {{"Event", "29"},
          {"EventOrigin", "mon"},
          {"ExtraInfo", "x"},
          {"Status", "1"},
          {"Timestamp", "ts"},
          {"Type", "2"}}},
        {"", {}},
        {"40", {{"Event", "40"}, {"EventOrigin", "mon"}}},
        {"abc", {{"Event", "abc"}, {"EventOrigin", "mon"}}},
        {"0;x;;y",
         {{"Event", "0"},
          {"EventOrigin", "mon"},
          {"Message", "x"},
          {"TalveraVersion", "y"},
          {"Timestamp", ""}}},
        {"60;a;b;c;d;e\r",
         {{"Cadena Original", "b"},
          {"Event", "60"},
          {"EventOrigin", "mon"},
          {"INVALID_FIELD_5", "e\r"},
          {"LocalDateTime", "c"},
          {"Timestamp", "a"},
          {"TorvoTimeStatus", "d"}}},
        // Beyond the list, the names sort as text: 10 to 12 before 6.
        {"40;1;2;3;4;5;6;7;8;9;10;11;12",
         {{"Event", "40"},
          {"EventOrigin", "mon"},
          {"IDDetection", "5"},
          {"INVALID_FIELD_10", "10"},
          {"INVALID_FIELD_11", "11"},
          {"INVALID_FIELD_12", "12"},
          {"INVALID_FIELD_6", "6"},
          {"INVALID_FIELD_7", "7"},
          {"INVALID_FIELD_8", "8"},
          {"INVALID_FIELD_9", "9"},
          {"InfoDiscard", "3"},
          {"Md5", "2"},
          {"Timestamp", "1"},
          {"WinningTech", "4"}}},
        // Ids without a list keep the last field only.
        {"5;a;b;c", {{"Event", "5"}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN5", "c"}}},
        {"-3;a", {{"Event", "-3"}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN-3", "a"}}},
        // Read as std::stoi reads: leading blanks and a sign, up to the first non-digit.
        {"29abc;ts", {{"Event", "29abc"}, {"EventOrigin", "mon"}, {"Timestamp", "ts"}}},
        {" +22;t", {{"Event", " +22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}}},
        {"007;t;u", {{"Event", "007"}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN7", "u"}}},
        // Not a 32-bit number: named after the text itself, the line kept.
        {"abc;1;2", {{"Event", "abc"}, {"EventOrigin", "mon"}, {"INVALID_ORIGINabc", "2"}}},
        {"2147483648;x",
         {{"Event", "2147483648"}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN2147483648", "x"}}},
        {";x", {{"Event", ""}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN", "x"}}},
    };
    // The line itself is streamed as the failure message, since the expected members alone would
    // not identify the case.
    for (const auto& c : cases) {
        EXPECT_EQ(named(c.line), c.members) << c.line;
    }
}

// The filter compares the named member's text exactly. "022" does not match "22", and "timestamp"
// is a different member from "Timestamp". A member absent from the line is created empty, as
// std::map's operator[] does in the reference, so it appears in the members even when the line is
// dropped.
TEST(EventNamer, FiltersOnOneMember) {
    const struct {
        std::string line;
        std::string filterName;
        std::string filterValue;
        bool kept;
        Members members;
    } cases[] = {
        {"22;t",
         "Event",
         "22",
         true,
         {{"Event", "22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}}},
        {"22;t",
         "Event",
         "022",
         false,
         {{"Event", "22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}}},
        {"22;t",
         "EventOrigin",
         "mon",
         true,
         {{"Event", "22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}}},
        {"22;t",
         "timestamp",
         "t",
         false,
         {{"Event", "22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}, {"timestamp", ""}}},
        // A missing member is added empty where it sorts, and an empty value matches it.
        {"22;t",
         "PID",
         "",
         true,
         {{"Event", "22"}, {"EventOrigin", "mon"}, {"PID", ""}, {"Timestamp", "t"}}},
        {"22;t",
         "A",
         "",
         true,
         {{"A", ""}, {"Event", "22"}, {"EventOrigin", "mon"}, {"Timestamp", "t"}}},
        {"40;1;2;3;4;5;6;7;8;9;10;11",
         "INVALID_FIELD_100",
         "",
         true,
         {{"Event", "40"},
          {"EventOrigin", "mon"},
          {"IDDetection", "5"},
          {"INVALID_FIELD_10", "10"},
          {"INVALID_FIELD_100", ""},
          {"INVALID_FIELD_11", "11"},
          {"INVALID_FIELD_6", "6"},
          {"INVALID_FIELD_7", "7"},
          {"INVALID_FIELD_8", "8"},
          {"INVALID_FIELD_9", "9"},
          {"InfoDiscard", "3"},
          {"Md5", "2"},
          {"Timestamp", "1"},
          {"WinningTech", "4"}}},
        {"40;1;2;3;4;5;6",
         "INVALID_FIELD_6",
         "6",
         true,
         {{"Event", "40"},
          {"EventOrigin", "mon"},
          {"IDDetection", "5"},
          {"INVALID_FIELD_6", "6"},
          {"InfoDiscard", "3"},
          {"Md5", "2"},
          {"Timestamp", "1"},
          {"WinningTech", "4"}}},
        {"5;a;b",
         "INVALID_ORIGIN5",
         "b",
         true,
         {{"Event", "5"}, {"EventOrigin", "mon"}, {"INVALID_ORIGIN5", "b"}}},
        // An empty line: kept with the filter's member alone when the value is empty.
        {"", "Event", "", true, {{"Event", ""}}},
        {"", "Event", "x", false, {{"Event", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " / " + c.filterName + "=" + c.filterValue);
        // Starting kept at the opposite of the expected value proves named actually wrote it.
        bool kept = !c.kept;
        EXPECT_EQ(named(c.line, c.filterName, c.filterValue, &kept), c.members);
        EXPECT_EQ(kept, c.kept);
    }
}

// The streaming namer and writer against the plain rules printed by the JSON library, on
// random lines built from the pieces that matter.
TEST(EventNamer, RandomLinesPrintAsThePlainRulesDo) {
    // Ids cover tabled ids, the shared 99/199 table, ids without a table, a negative id, an empty
    // id, no number, a stoi prefix, a leading blank, a value past 32 bits, and a byte that is not
    // UTF-8.
    const std::vector<std::string> ids = {"0",  "1",   "22",    "29",  "40",          "50",
                                          "60", "99",  "199",   "100", "5",           "-3",
                                          "",   "abc", "29abc", " 22", "99999999999", "\xff"};
    // Texts cover characters JSON must escape (quote, backslash, control characters, NUL), valid
    // two-byte UTF-8, a truncated three-byte sequence, and a lone invalid byte.
    const std::vector<std::string> texts = {
        "",     "x",           "\r",       "a b",  "\"\\",
        "\x01", "caf\xc3\xa9", "\xe2\x82", "\xff", std::string(1, '\0')};
    // Filters cover no filter, matching and non-matching values, a member no line has, extra-field
    // and no-table names, and a non-UTF-8 filter name.
    const std::vector<std::pair<std::string, std::string>> filters = {{"", ""},
                                                                      {"Event", "22"},
                                                                      {"Timestamp", "x"},
                                                                      {"Zzz", ""},
                                                                      {"INVALID_FIELD_12", "x"},
                                                                      {"INVALID_FIELD_012", ""},
                                                                      {"INVALID_ORIGIN5", "x"},
                                                                      {"EventOrigin", "o"},
                                                                      {"\xff", ""}};
    // A fixed seed makes every round reproducible from the failure message.
    std::mt19937 random(112);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Each text has up to five lines; one line in eight is left empty.
        const int lines = static_cast<int>(random() % 6);
        for (int l = 0; l < lines; ++l) {
            if (random() % 8 != 0) {
                text += ids[random() % ids.size()];
                // One line in four gets up to 129 fields, far past any table, so long runs of
                // INVALID_FIELD_ names get sorted against the table names.
                const int fields = random() % 4 == 0 ? static_cast<int>(random() % 130)
                                                     : static_cast<int>(random() % 12);
                for (int f = 0; f < fields; ++f) {
                    text += ';';
                    text += texts[random() % texts.size()];
                }
                // A trailing ";" is dropped by getline and must be dropped by the namer too.
                if (random() % 4 == 0) {
                    text += ';';
                }
            }
            // The last line sometimes lacks its newline. Both splitters then yield no extra empty
            // line after a final "\n".
            if (l + 1 < lines || random() % 2 == 0) {
                text += '\n';
            }
        }
        const auto& filter = filters[random() % filters.size()];
        const nlohmann::json expected =
            test::referenceDocument(text, "templog.o_1.log_rts", "o", filter.first, filter.second);

        std::ostringstream out;
        {
            JsonStreamWriter writer(out, 64);
            EventNamer namer(filter.first, filter.second);
            writer.beginObject();
            // The file's key and array are opened only at the first kept event. A text with no
            // kept line then prints "{}", as the reference's empty object does.
            bool fileOpen = false;
            std::size_t start = 0;
            // Splits on '\n' like std::getline: the newline is excluded from the line, and once
            // start reaches the size after a final newline no further line is read.
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                end = end == std::string::npos ? text.size() : end;
                if (namer.name(std::string_view(text).substr(start, end - start), "o")) {
                    if (!fileOpen) {
                        writer.key("templog.o_1.log_rts");
                        writer.beginArray();
                        fileOpen = true;
                    }
                    namer.write(writer);
                }
                start = end + 1;
            }
            // The array is closed only if it was opened, then the outer object. The writer's scope
            // then ends before out is read.
            if (fileOpen) {
                writer.end();
            }
            writer.end();
        }
        // dump(2, ' ', false, replace) indents by two spaces, leaves non-ASCII bytes unescaped and
        // replaces invalid UTF-8 with U+FFFD. The streaming writer must make the same choices to
        // match byte for byte.
        ASSERT_EQ(out.str(), expected.dump(2, ' ', false, nlohmann::json::error_handler_t::replace))
            << testing::PrintToString(text) << " filter " << filter.first << "=" << filter.second;
    }
}

}  // namespace
}  // namespace qx
