/*
 * Tests for dotted-path helpers over nlohmann JSON and for CJsonConfigFile, which loads a file
 * into a document, reads and writes typed values under a section path and key, and saves the
 * result. Each path piece names an object member, or an element once the walk is inside an array.
 * Lookups never add anything, while getOrCreateByPath and the setters build the objects that are
 * missing. A load either replaces the document or leaves it as it was and records the reason. A
 * save writes sorted, indented JSON to the loaded path, keeps the file's mode, and writes nothing
 * beyond kJsonConfigMaxBytes.
 */
#include "support/files/json_config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <limits>

#include "support/json/json_parse.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/json_type_error.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;
using test::TempDir;
using test::typeErrorOf;

TEST(JsonConfigFileTest, SplitPath) {
    using Pieces = std::vector<std::string>;
    // The empty string still yields one empty piece, and each dot adds one, so a text with n dots
    // always gives n + 1 pieces, empty ones included.
    EXPECT_EQ(splitPath(""), Pieces{""});
    EXPECT_EQ(splitPath("a"), Pieces{"a"});
    EXPECT_EQ(splitPath("a.b.c"), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(splitPath("a..b"), (Pieces{"a", "", "b"}));
    EXPECT_EQ(splitPath("a."), (Pieces{"a", ""}));
    EXPECT_EQ(splitPath(".a"), (Pieces{"", "a"}));
}

// Shared by several tests, which copy it so that a later comparison can show whether anything was
// added; its member named "" is reached by a path that starts with a dot.
const json kServicesDocument = json::parse(R"({
    "Services": [ {"Path": "p0"}, {"Path": "p1", "List": [10, 11]}, {"Path": "p2"} ],
    "": {"e": "empty name"},
    "Text": "abc"
})");

// The table shows how array pieces are read: a leading blank is skipped and a piece with no digits
// means 0, while negative, too large or past-the-end indexes, and any piece applied to a string,
// give null.
TEST(JsonConfigFileTest, FindByPathTable) {
    struct Case {
        const char* path;
        const char* expected;  // JSON text, or nullptr for no value
    } const cases[] = {
        {"Services.1.Path", R"("p1")"},
        {"Services.1.List.0", "10"},
        {"Services. 2.Path", R"("p2")"},  // leading blank, as strtol reads it
        {"Services.x.Path", R"("p0")"},   // no digits reads as index 0
        {"Services.5", nullptr},
        {"Services.-1", nullptr},
        {"Services.99999999999", nullptr},
        {"Text.0", nullptr},
        {"Missing.a", nullptr},
        {"Text", R"("abc")"},
        {".e", R"("empty name")"},
        {"Services.1.Path.x", nullptr},
    };
    json document = kServicesDocument;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const json* found = findByPath(document, c.path);
        if (c.expected == nullptr) {
            EXPECT_EQ(found, nullptr);
            // Every path that finds nothing must also fail hasPath, so the two helpers agree on
            // which paths exist.
            EXPECT_FALSE(hasPath(document, c.path));
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, json::parse(c.expected));
        }
    }
    // The empty path returns the root itself, not the member named "", even though a path like
    // ".e" does go through that member.
    EXPECT_EQ(findByPath(document, ""), &document);
    EXPECT_EQ(document, kServicesDocument);  // nothing added

    // One piece only selects object members; two pieces walk into an array.
    json array = json::parse(R"([{"a": 1}])");
    EXPECT_EQ(findByPath(array, "0"), nullptr);
    ASSERT_NE(findByPath(array, "0.a"), nullptr);
    EXPECT_EQ(*findByPath(array, "0.a"), 1);
}

TEST(JsonConfigFileTest, GetOrCreateByPathAddsOnlyWhatIsMissing) {
    json document = kServicesDocument;
    // Each missing piece becomes an empty object, here "New" and then "Inner", and the innermost
    // one is returned; values that already exist are returned unchanged.
    json* created = getOrCreateByPath(document, "New.Inner");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(*created, json::object());
    EXPECT_EQ(document["New"], json::parse(R"({"Inner": {}})"));
    EXPECT_EQ(*getOrCreateByPath(document, "Services.1.Path"), "p1");

    // A null on the way becomes an object; the last piece is left null.
    json withNull = json::parse(R"({"a": null})");
    EXPECT_TRUE(getOrCreateByPath(withNull, "a.b.c")->is_null());
    EXPECT_EQ(withNull, json::parse(R"({"a": {"b": {"c": null}}})"));

    // An existing array element can be reached, but a missing one is not appended: the creating
    // step indexes the array with a string, which nlohmann reports as type error 305.
    EXPECT_EQ(typeErrorOf([&] { getOrCreateByPath(document, "Services.5"); }), 305);
    EXPECT_EQ(typeErrorOf([&] { getOrCreateByPath(document, "Text.x"); }), 305);
    json number = 5;
    // A document that is itself a number cannot take a member either, so the error comes at the
    // first piece.
    EXPECT_EQ(typeErrorOf([&] { getOrCreateByPath(number, "a"); }), 305);
}

// Each test gets a fresh scratch folder and a config object that has not been loaded yet; loadText
// always writes cfgFile.cfg, so config.path() names that file afterwards.
class ConfigFileTest : public ::testing::Test {
  protected:
    // Loads content from a file of the scratch folder.
    void loadText(const std::string& content) {
        // An ASSERT inside this helper returns only from the helper, so the calling test carries
        // on after a failed load.
        ASSERT_TRUE(config.load(dir.write("cfgFile.cfg", content).c_str()));
    }

    TempDir dir;
    CJsonConfigFile config;
};

// A two-piece section path, so the setters must create both ProtectionSettings and WatchdogService
// when they are missing.
const char kWatchdog[] = "ProtectionSettings.WatchdogService";

TEST_F(ConfigFileTest, GettersConvertOrRaise) {
    loadText(R"({"S": {"T": true, "I": 7, "F": 2.9, "N": -2.9, "Big": 1e300, "Neg": -5.5,
                "Wide": 4294967301, "Str": "x"}, "Str": "top"})");
    EXPECT_TRUE(config.getBool("S", "T", false));
    // getInt takes true as 1, while the 64-bit getters raise 302 for the same value further down.
    EXPECT_EQ(config.getInt("S", "T", 0), 1);
    // Floating-point values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(config.getInt("S", "F", 0), 2);
    EXPECT_EQ(config.getInt("S", "N", 0), -2);
    // 4294967301 is 4294967296 + 5, so keeping 32 bits leaves 5.
    EXPECT_EQ(config.getInt("S", "Wide", 0), 5);  // low 32 bits
    EXPECT_EQ(config.getDouble("S", "I", 0), 7.0);
    EXPECT_EQ(config.getUInt64("S", "I", 0), 7u);
    EXPECT_EQ(config.getInt64("S", "F", 0), 2);
    // Out-of-range floating-point values saturate instead of overflowing.
    EXPECT_EQ(config.getInt("S", "Big", 0), INT_MAX);
    EXPECT_EQ(config.getInt64("S", "Big", 0), std::numeric_limits<int64_t>::max());
    // A negative value read as unsigned gives 0, not the default of 9.
    EXPECT_EQ(config.getUInt64("S", "Neg", 9), 0u);

    // A missing key, or a missing section as on the next line, returns the default, and reading
    // never creates the section.
    EXPECT_EQ(config.getInt("S", "Missing", 42), 42);
    EXPECT_EQ(config.getBool(kWatchdog, "DebugTraces", true), true);
    EXPECT_FALSE(config.document().contains("ProtectionSettings"));

    // 302 is nlohmann's error for a value of the wrong type: a boolean read as a number, a number
    // read as a boolean, or a string read as an int.
    EXPECT_EQ(typeErrorOf([&] { config.getUInt64("S", "T", 0); }), 302);
    EXPECT_EQ(typeErrorOf([&] { config.getInt64("S", "T", 0); }), 302);
    EXPECT_EQ(typeErrorOf([&] { config.getBool("S", "I", false); }), 302);
    EXPECT_EQ(typeErrorOf([&] { config.getInt("S", "Str", 0); }), 302);
    // 306 is raised when the section that is found is not an object: a string here, and the number
    // 7 for "S.I".
    EXPECT_EQ(typeErrorOf([&] { config.getBool("Str", "k", false); }), 306);
    EXPECT_EQ(typeErrorOf([&] { config.getDouble("S.I", "k", 0); }), 306);
}

TEST_F(ConfigFileTest, SettersCreateTheWatchdogSection) {
    // document() gives a mutable reference, so a test can set the state directly without loading a
    // file.
    config.document() = json::object();
    EXPECT_TRUE(config.setBool(kWatchdog, "DebugTraces", true));
    EXPECT_EQ(config.document(),
              json::parse(R"({"ProtectionSettings": {"WatchdogService": {"DebugTraces": true}}})"));

    config.document() = json::parse(R"({"ProtectionSettings": {"Other": 1}, "Top": [1]})");
    // Sibling and top-level members are kept; only the missing WatchdogService object is added.
    EXPECT_TRUE(config.setInt64(kWatchdog, "MaxVirtualMemorySize", -3));
    EXPECT_EQ(config.document(), json::parse(R"({"ProtectionSettings": {"Other": 1,
        "WatchdogService": {"MaxVirtualMemorySize": -3}}, "Top": [1]})"));

    // Replacing a member of another type; each setter stores its own JSON type.
    EXPECT_TRUE(config.setString(kWatchdog, "MaxVirtualMemorySize", "s"));
    // Stored as unsigned, UINT64_MAX reads back exactly through getUInt64.
    EXPECT_TRUE(config.setUInt64(kWatchdog, "U", UINT64_MAX));
    EXPECT_TRUE(config.setDouble(kWatchdog, "D", 0.5));
    EXPECT_TRUE(config.setInt(kWatchdog, "I", -1));
    const json& section = config.document()["ProtectionSettings"]["WatchdogService"];
    EXPECT_EQ(section["MaxVirtualMemorySize"], "s");
    EXPECT_TRUE(section["U"].is_number_unsigned());
    EXPECT_EQ(config.getUInt64(kWatchdog, "U", 0), UINT64_MAX);
    EXPECT_TRUE(section["D"].is_number_float());
    EXPECT_TRUE(section["I"].is_number_integer());

    // The empty path names the member with the empty name.
    config.document() = json::object();
    EXPECT_TRUE(config.setBool("", "k", true));
    EXPECT_EQ(config.document(), json::parse(R"({"": {"k": true}})"));

    config.document() = json::parse(R"({"a": "text"})");
    // A setter whose path runs through a string raises 305; it does not return false.
    EXPECT_EQ(typeErrorOf([&] { config.setBool("a.b", "k", true); }), 305);
}

TEST_F(ConfigFileTest, Erase) {
    config.document() = json::parse(R"({"ProtectionSettings": {"WatchdogService":
        {"MaxReservedMemorySize": 5, "DebugTraces": true}}, "n": {"v": 1}})");
    EXPECT_TRUE(config.erase(kWatchdog, "MaxReservedMemorySize"));
    EXPECT_TRUE(config.erase(kWatchdog, "NotThere"));
    EXPECT_EQ(config.document()["ProtectionSettings"]["WatchdogService"],
              json::parse(R"({"DebugTraces": true})"));
    // "n.v" resolves to the number 1, which cannot hold a key, so erase returns false here, while
    // the setters raise an error in the same case.
    EXPECT_FALSE(config.erase("n.v", "k"));
    EXPECT_TRUE(config.erase("new.path", "k"));  // the walk creates what is missing
    EXPECT_EQ(config.document()["new"], json::parse(R"({"path": {}})"));
}

// Only the first JSON value is parsed and any text after it is ignored, and a UTF-8 byte order
// mark is skipped; comments are refused.
TEST_F(ConfigFileTest, LoadOutcomes) {
    struct Case {
        const char* name;
        const char* content;
        bool loads;
    } const cases[] = {
        {"object then other text", "{\"a\": 1} trailing [", true},
        {"byte order mark", "\xEF\xBB\xBF{\"a\": 1}", true},
        {"empty", "", false},
        {"blank", " \n", false},
        {"syntax error", "{\"a\": }", false},
        {"comment", "/* c */ {\"a\": 1}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJsonConfigFile file;
        // This sentinel shows that a refused load leaves the earlier document untouched.
        file.document() = "unchanged";
        EXPECT_EQ(file.load(dir.write("f.cfg", c.content).c_str()), c.loads);
        if (!c.loads) {
            EXPECT_EQ(file.document(), "unchanged");
        }
    }
    // A failed load still records its path, so a later save creates the file there, but
    // load(nullptr) keeps the previous path.
    EXPECT_FALSE(config.load(dir.file("none.cfg").c_str()));
    EXPECT_EQ(config.path(), dir.file("none.cfg"));
    EXPECT_FALSE(config.load(nullptr));
    EXPECT_EQ(config.path(), dir.file("none.cfg"));
    EXPECT_FALSE(config.load(dir.path().c_str()));  // a folder
    // A FIFO without a writer is refused at once instead of blocking the reader for good.
    ASSERT_EQ(::mkfifo(dir.file("fifo.cfg").c_str(), 0600), 0);
    EXPECT_FALSE(config.load(dir.file("fifo.cfg").c_str()));
}

// Nesting is checked before parsing, so 200000 levels are refused instead of overflowing the
// stack, and exactly kMaxJsonDepth levels still load.
TEST_F(ConfigFileTest, DeeplyNestedFileIsRefusedNotCrashed) {
    const size_t depth = 200000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_FALSE(config.load(dir.write("deep.cfg", deep).c_str()));

    const std::string within = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(config.load(dir.write("ok.cfg", within).c_str()));
    // Brackets inside strings and after the first value do not count.
    EXPECT_TRUE(config.load(dir.write("in-string.cfg", "{\"a\": \"" + deep + "\"}").c_str()));
    EXPECT_TRUE(config.load(dir.write("after.cfg", "{} " + deep).c_str()));
    // The escaped quote does not end the string, so the three brackets after it count as string
    // content.
    EXPECT_TRUE(config.load(dir.write("escaped.cfg", "\"a\\\"[[[\" " + deep).c_str()));
    // The byte order mark is skipped before the depth check, so the deep value behind it is still
    // refused.
    EXPECT_FALSE(config.load(dir.write("bom.cfg", "\xEF\xBB\xBF" + deep).c_str()));
}

TEST_F(ConfigFileTest, SaveWritesSortedIndentedDocument) {
    loadText("{\"b\": 1, \"a\": {\"x\": \"\xC3\xA9\"}} tail");
    ASSERT_TRUE(config.save());
    EXPECT_EQ(test::readFile(config.path()),
              "{\n    \"a\": {\n        \"x\": \"\xC3\xA9\"\n    },\n    \"b\": 1\n}\n");

    // A missing file is created on save at the path given to load.
    CJsonConfigFile fresh;
    // Loading fails but still sets the path; the document must be made an object before setting
    // values.
    EXPECT_FALSE(fresh.load(dir.file("created.cfg").c_str()));
    fresh.document() = json::object();
    ASSERT_TRUE(fresh.setBool(kWatchdog, "DebugTraces", false));
    ASSERT_TRUE(fresh.save());
    CJsonConfigFile reread;
    ASSERT_TRUE(reread.load(dir.file("created.cfg").c_str()));
    EXPECT_FALSE(reread.getBool(kWatchdog, "DebugTraces", true));

    // Both failures say the file and the system's reason.
    CJsonConfigFile nowhere;
    const std::string missing = dir.file("no/such/folder.cfg");
    EXPECT_FALSE(nowhere.load(missing.c_str()));
    // Both failure texts follow the form "<path> cannot be <read|written>: <system message>".
    EXPECT_STREQ(nowhere.loadFailure(),
                 (missing + " cannot be read: No such file or directory").c_str());
    EXPECT_FALSE(nowhere.save());
    EXPECT_STREQ(nowhere.saveFailure(),
                 (missing + " cannot be written: No such file or directory").c_str());
}

TEST_F(ConfigFileTest, FailedSaveKeepsOriginalFile) {
    const std::string original = "{\"ProtectionSettings\": {\"WatchdogService\": {}}}";
    loadText(original);
    // Setting 0600 first lets the last check show that a save keeps the existing file's mode.
    ASSERT_EQ(::chmod(config.path().c_str(), 0600), 0);

    // The invalid UTF-8 makes serialization fail, so the file is never touched.
    config.setString(kWatchdog, "Bad", "\xFF invalid UTF-8");
    EXPECT_FALSE(config.save());
    EXPECT_STREQ(config.saveFailure(),
                 (config.path() + " cannot be written: invalid UTF-8").c_str());
    EXPECT_EQ(test::readFile(config.path()), original);

    config.setString(kWatchdog, "Bad", std::string(100, 'x'));
    {
        // The limit holds only inside this block, so the final save runs without it.
        test::FileSizeLimit limit(16);
        EXPECT_FALSE(config.save());
    }
    EXPECT_STREQ(config.saveFailure(),
                 (config.path() + " cannot be written: File too large").c_str());
    EXPECT_EQ(test::readFile(config.path()), original);

    ASSERT_TRUE(config.save());
    struct stat st = {};
    ASSERT_EQ(::stat(config.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// load() in two steps leaves the caller the file's bytes as read, and write() puts a text made
// earlier in the file's place as save() would: byte for byte, the file's mode kept, nothing
// written beyond the bound. A failed parse names the file read and leaves the document as it
// was.
TEST_F(ConfigFileTest, ReadParseAndWriteInSteps) {
    const std::string original = "{\"b\": 1,\n \"a\": [2]} tail";
    const std::string path = dir.write("cfgFile.cfg", original);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string text;
    // read returns the file's bytes as they are, tail included; parse then fills the document from
    // those bytes.
    ASSERT_TRUE(config.read(path.c_str(), text));
    EXPECT_EQ(text, original);
    ASSERT_TRUE(config.parse(text));
    const json parsed = json::parse(R"({"a": [2], "b": 1})");
    EXPECT_EQ(config.document(), parsed);

    std::string saved;
    // saveText produces the text a save would write, without touching the file.
    ASSERT_TRUE(config.saveText(saved));
    EXPECT_EQ(test::readFile(path), original);
    ASSERT_TRUE(config.write(saved));
    EXPECT_EQ(test::readFile(path), saved);
    struct stat st = {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The offending '}' is the 7th byte of {"a": }, and the message names the path recorded by
    // read.
    EXPECT_FALSE(config.parse("{\"a\": }"));
    EXPECT_STREQ(config.loadFailure(), (path + " is not valid JSON (byte 7)").c_str());
    EXPECT_EQ(config.document(), parsed);

    // A text one byte over the bound is refused before anything is written, and the file keeps the
    // text saved earlier.
    EXPECT_FALSE(config.write(std::string(kJsonConfigMaxBytes + 1, ' ')));
    EXPECT_STREQ(config.saveFailure(), (path + " would be too large to read back (more than " +
                                        std::to_string(kJsonConfigMaxBytes) + " bytes)")
                                           .c_str());
    EXPECT_EQ(test::readFile(path), saved);
}

// Indented, a file grows: one that load takes at its bound would be saved beyond it, and then
// refused by every later load. A file beyond the bound is refused and says so; a save beyond it
// writes nothing and says so; one exactly at it is written and loads again.
TEST_F(ConfigFileTest, NothingBeyondTheReadBoundIsReadOrWritten) {
    // {"a":"<n>"} is n + 8 bytes; saved, {\n    "a": "<n>"\n}\n is n + 16.
    const auto document = [](size_t size) {
        return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}";
    };
    const std::string over = dir.write("over.cfg", document(kJsonConfigMaxBytes + 1));
    EXPECT_FALSE(config.load(over.c_str()));
    EXPECT_EQ(config.refusal(), over + " is too large");

    // A file of exactly the bound loads, but saving adds 8 bytes (n + 16 against n + 8), so the
    // save is refused and leaves no extra file in the folder.
    const std::string atBound = document(kJsonConfigMaxBytes);
    loadText(atBound);
    EXPECT_EQ(config.refusal(), "");
    EXPECT_FALSE(config.save());
    EXPECT_EQ(config.saveRefusal(), config.path() + " would be too large to read back (more than " +
                                        std::to_string(kJsonConfigMaxBytes) + " bytes)");
    EXPECT_EQ(test::readFile(config.path()), atBound);
    EXPECT_EQ(test::folderEntries(dir.path()),
              (std::vector<std::string>{"cfgFile.cfg", "over.cfg"}));

    // A value of bound - 16 bytes serializes to exactly the bound, which save allows and load
    // accepts again.
    config.document()["a"] = std::string(kJsonConfigMaxBytes - 16, 'y');
    ASSERT_TRUE(config.save());
    EXPECT_EQ(config.saveRefusal(), "");
    EXPECT_EQ(test::readFile(config.path()).size(), kJsonConfigMaxBytes);
    CJsonConfigFile reread;
    EXPECT_TRUE(reread.load(config.path().c_str()));
}

}  // namespace
}  // namespace qx
