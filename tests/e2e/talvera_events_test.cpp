// End-to-end cases of --talveraevents through qx-tools-unrestricted (the shipped whitelist
// refuses every sub-command): event folders of fixture files under the tree's data folder or
// given with --alternatepath, the naming and line rules, the filter, entries that are no
// regular files, folders that cannot be opened, the dump-file switches with the agent
// answering, refusing and missing, and the tool's log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;
using Args = std::vector<std::string>;

Args showAll(Args args = {}) {
    args.insert(args.begin(), {"--talveraevents", "--showall"});
    return args;
}

const std::string kMonitorLines =
    "29;ts;2;1;x\n"
    "\n"                  // an empty line: an event without members
    "1;op;;;fs\n"         // ";" runs hold empty fields
    "5;a;b;c\n"           // no list for 5: the last field only
    "40\n"                // the id alone
    "40;1;2;3;4;5;6;7\n"  // two fields beyond the list
    "22;t;pid\r\n"        // the carriage return stays in the last field
    "abc;1;2\n"           // no number: kept, named after the text
    "0;x;;y;";            // last line without "\n", final ";" adds no field

json monitorEvents(const std::string& origin) {
    return json::array({
        {{"Event", "29"},
         {"EventOrigin", origin},
         {"ExtraInfo", "x"},
         {"Status", "1"},
         {"Timestamp", "ts"},
         {"Type", "2"}},
        json::object(),
        {{"Event", "1"},
         {"EventOrigin", origin},
         {"FStatus", ""},
         {"SStatus", ""},
         {"op", "op"},
         {"tStamp", "fs"}},
        {{"Event", "5"}, {"EventOrigin", origin}, {"INVALID_ORIGIN5", "c"}},
        {{"Event", "40"}, {"EventOrigin", origin}},
        {{"Event", "40"},
         {"EventOrigin", origin},
         {"IDDetection", "5"},
         {"INVALID_FIELD_6", "6"},
         {"INVALID_FIELD_7", "7"},
         {"InfoDiscard", "3"},
         {"Md5", "2"},
         {"Timestamp", "1"},
         {"WinningTech", "4"}},
        {{"Event", "22"}, {"EventOrigin", origin}, {"PID", "pid\r"}, {"Timestamp", "t"}},
        {{"Event", "abc"}, {"EventOrigin", origin}, {"INVALID_ORIGINabc", "2"}},
        {{"Event", "0"},
         {"EventOrigin", origin},
         {"Message", "x"},
         {"TalveraVersion", "y"},
         {"Timestamp", ""}},
    });
}

// The data folder's log/ with event files, names the rules skip, and entries named like event
// files that are no regular files.
void writeEventFolder(const ProductTree& tree) {
    tree.writeData("log/templog.mon_1.log_rts", kMonitorLines);
    tree.writeData("log/templog.mon_2.log_rts", "60;a;b;c;d;e\n");
    // The first "_" of the whole name gives the origin, here past the extension's dot.
    tree.writeData("log/templog.abc.log_rts", "22;t\n");
    tree.writeData("log/templog.empty_1.log_rts", "");
    // Bytes that are not UTF-8, in the name and in a field.
    tree.writeData("log/templog.\xff_1.log_rts", "22;\xfe\xc3;caf\xc3\xa9\n");
    for (const char* skipped :
         {"a_templog.abc_1.log_rts", "templog._x.log_rts", "abc_1.log_rts", "templog.abc_1.LOG_RTS",
          "templog.abc_1.log_rts.bak", "noextension"}) {
        tree.writeData(std::string("log/") + skipped, "22;skipped\n");
    }
    const std::string log = tree.dataDir() + "/log/";
    EXPECT_EQ(::mkfifo((log + "templog.fifo_1.log_rts").c_str(), 0600), 0);
    EXPECT_EQ(::mkdir((log + "templog.dir_1.log_rts").c_str(), 0755), 0);
    EXPECT_EQ(::symlink((log + "templog.mon_2.log_rts").c_str(),
                        (log + "templog.link_1.log_rts").c_str()),
              0);
    EXPECT_EQ(::symlink("/dev/zero", (log + "templog.zero_1.log_rts").c_str()), 0);
}

json eventFolderDocument() {
    return {
        {"templog.abc.log_rts",
         {{{"Event", "22"}, {"EventOrigin", "abc.log"}, {"Timestamp", "t"}}}},
        {"templog.mon_1.log_rts", monitorEvents("mon")},
        {"templog.mon_2.log_rts",
         {{{"Cadena Original", "b"},
           {"Event", "60"},
           {"EventOrigin", "mon"},
           {"INVALID_FIELD_5", "e"},
           {"LocalDateTime", "c"},
           {"Timestamp", "a"},
           {"TorvoTimeStatus", "d"}}}},
        {"templog.\xff_1.log_rts",
         {{{"Event", "22"},
           {"EventOrigin", "\xff"},
           {"PID", "caf\xc3\xa9"},
           {"Timestamp", "\xfe\xc3"}}}},
    };
}

TEST(TalveraEventsCommand, PrintsTheEventFilesOfTheDataFolder) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    writeEventFolder(tree);
    const RunResult result = tree.runUnrestricted(showAll());
    EXPECT_EQ(result.out, printedText(eventFolderDocument()));
    EXPECT_NE(result.out.find("\"templog.\xef\xbf\xbd_1.log_rts\": ["), std::string::npos);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

TEST(TalveraEventsCommand, KeepsTheEventsOfTheFilter) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeData("log/templog.mon_1.log_rts", kMonitorLines);
    const json all = monitorEvents("mon");
    const auto only = [&](std::initializer_list<std::size_t> indexes,
                          const std::string& addedMember = "") {
        json events = json::array();
        for (const std::size_t i : indexes) {
            json event = all[i];
            if (!addedMember.empty() && !event.contains(addedMember)) {
                event[addedMember] = "";
            }
            events.push_back(event);
        }
        return printedText({{"templog.mon_1.log_rts", events}});
    };
    const struct {
        Args args;
        std::string expected;
    } cases[] = {
        {showAll({"--filtername", "Event", "--filtervalue", "40"}), only({4, 5})},
        {showAll({"--filtervalue", "mon", "--filtername", "EventOrigin"}),
         only({0, 2, 3, 4, 5, 6, 7, 8})},
        {showAll({"--filtername", "Timestamp", "--filtervalue", "t"}), only({6})},
        // Without a value (absent, or the option last) the events lacking the member or
        // holding it empty are kept, and print it empty.
        {showAll({"--filtername", "Timestamp"}), only({1, 2, 3, 4, 7, 8}, "Timestamp")},
        {showAll({"--filtername", "Timestamp", "--filtervalue"}),
         only({1, 2, 3, 4, 7, 8}, "Timestamp")},
        // The word after an option is its value, even another option.
        {showAll({"--filtervalue", "--filtername", "Timestamp"}), "{}\n"},
        {showAll({"--filtername", "Event", "--filtervalue", "nothing"}), "{}\n"},
        // A value without a name filters nothing.
        {showAll({"--filtervalue", "40"}), printedText({{"templog.mon_1.log_rts", all}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(tree.runUnrestricted(c.args).out, c.expected);
    }
}

TEST(TalveraEventsCommand, FoldersFromTheOptionOrTheDeployConfiguration) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.writeData("log/templog.data_1.log_rts", "22;in data\n");
    tree.write("other/templog.alt_1.log_rts", "22;elsewhere\n");
    tree.write("log/templog.cwd_1.log_rts", "22;relative\n");
    tree.write("plain-file", "22;x\n");
    const json alternate = {
        {"templog.alt_1.log_rts",
         {{{"Event", "22"}, {"EventOrigin", "alt"}, {"Timestamp", "elsewhere"}}}}};
    const std::string pathNotFound =
        "{\n  \"ErrorCode\": \"10\",\n  \"ErrorCodeAsString\": \"PathNotFound\",\n"
        "  \"ErrorCodeDescription\": \"Event folder cannot be opened: ";
    EXPECT_EQ(tree.runUnrestricted(showAll({"--alternatepath", tree.root() + "/other"})).out,
              printedText(alternate));
    EXPECT_EQ(tree.runUnrestricted(showAll({"--alternatepath", tree.root() + "/empty-none"})).out,
              pathNotFound + tree.root() + "/empty-none\",\n  \"ErrorExtendCode\": \"0\"\n}\n");
    EXPECT_EQ(tree.runUnrestricted(showAll({"--alternatepath", tree.root() + "/plain-file"})).out,
              pathNotFound + tree.root() + "/plain-file\",\n  \"ErrorExtendCode\": \"0\"\n}\n");
    ASSERT_EQ(::mkdir((tree.root() + "/empty").c_str(), 0755), 0);
    EXPECT_EQ(tree.runUnrestricted(showAll({"--alternatepath", tree.root() + "/empty"})).out,
              "{}\n");

    // No data folder in the deploy configuration: "log" under the working folder.
    tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "/\n");
    EXPECT_EQ(
        tree.runUnrestricted(showAll()).out,
        printedText({{"templog.cwd_1.log_rts",
                      {{{"Event", "22"}, {"EventOrigin", "cwd"}, {"Timestamp", "relative"}}}}}));
    // A data folder without its log folder: the tool makes it for its own log.
    ProductTree bare;
    EXPECT_EQ(bare.runUnrestricted(showAll()).out, "{}\n");
}

TEST(TalveraEventsCommand, TheToolLogTellsWhatWasSkipped) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    writeEventFolder(tree);
    // A line over 16 MiB is passed over; the lines around it are kept, a 2 MB one whole (with
    // characters to escape and multi-byte ones all along it).
    std::string longText;
    while (longText.size() < 2000000) {
        longText += "caf\xC3\xA9 \"q\"\t\xE2\x82\xAC/";
    }
    tree.writeData("log/templog.long_1.log_rts", "22;before\n22;" +
                                                     std::string(16 * 1024 * 1024, 'x') + "\n22;" +
                                                     longText + ";\n22;after\n");
    const RunResult result = tree.runUnrestricted(showAll({"--file_traces"}));
    const json printed = json::parse(result.out);
    json expected = json::parse(R"([{"Event": "22", "EventOrigin": "long", "Timestamp": "before"},
                                    {"Event": "22", "EventOrigin": "long", "Timestamp": "long"},
                                    {"Event": "22", "EventOrigin": "long", "Timestamp": "after"}])");
    expected[1]["Timestamp"] = longText;
    EXPECT_EQ(printed["templog.long_1.log_rts"], expected);
    EXPECT_NE(result.out.find(json(longText).dump()), std::string::npos);  // byte for byte
    const std::string log = toolLog(tree);
    const struct {
        std::string message;
        std::string level;
    } records[] = {
        {"ERROR: The extension match but not found origin in file \"a_templog.abc_1.log_rts\"",
         "ERROR"},
        {"ERROR: The extension match but not found origin in file \"templog._x.log_rts\"", "ERROR"},
        {"ERROR: The extension match but the format name is incorrect in file \"abc_1.log_rts\"",
         "ERROR"},
        {"The extension not match in file \"templog.abc_1.LOG_RTS\"", "DEBUG"},
        {"Extension is: \".bak\" in fileName: \"templog.abc_1.log_rts.bak\"", "DEBUG"},
        {"ERROR: No found file extension in file \"noextension\"", "WARN"},
        {"Origin is: \"abc.log\"", "DEBUG"},
        {"Path used to load file events: " + tree.dataDir() + "/log", "DEBUG"},
        {"The eventId is: \"29\"", "DEBUG"},
        {"event id \"abc\" is not a 32-bit number", "WARN"},
        {"templog.fifo_1.log_rts\" skipped: not a regular file", "WARN"},
        {"templog.dir_1.log_rts\" skipped: not a regular file", "WARN"},
        {"templog.link_1.log_rts\" skipped: not a regular file", "WARN"},
        {"templog.zero_1.log_rts\" skipped: not a regular file", "WARN"},
        {"Line 2 of event file \"" + tree.dataDir() +
             "/log/templog.long_1.log_rts\" is longer than 16 MiB",
         "ERROR"},
    };
    for (const auto& record : records) {
        const std::vector<std::string> lines = linesWith(log, record.message);
        ASSERT_EQ(lines.size(), 1u) << record.message << "\n" << log;
        std::string level = record.level;
        level.resize(5, ' ');
        EXPECT_NE(lines[0].find(" " + level + " [KVELQXTOOLS_AREA_QX_TOOLS]"), std::string::npos)
            << lines[0];
    }
}

// A reader that left early: the tool stops reading at the first failed write (within the first
// file's 3000 lines), logs it and ends cleanly.
TEST(TalveraEventsCommand, StopsWhenStandardOutputFails) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "22;" + std::to_string(i) + "\n";
    }
    tree.writeData("log/templog.a_1.log_rts", lines);
    tree.writeData("log/templog.b_1.log_rts", "22;never\n");
    const RunResult result =
        tree.runWithClosedOutput(unrestrictedToolPath(), showAll({"--file_traces"}));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0);
    errorRecord(tree, "Standard output failed; the event files are left unread",
                "KVELQXTOOLS_AREA_QX_TOOLS");
    EXPECT_TRUE(linesWith(toolLog(tree), "The eventId is: \"22\"").size() < 3000u);
}

TEST(TalveraEventsCommand, DumpFileSwitches) {
    QX_E2E_REQUIRE_ROOT();
    const json enable = {{"CMD", "TOOLS_UTILS"}, {"OPT", 0}};
    const json disable = {{"CMD", "TOOLS_UTILS"}, {"OPT", 1}};
    const json match = {{"CMD", "TOOLS_UTILS"}};
    const std::vector<CommandCase> cases = {
        {{"--talveraevents", "--enabledumpfiles"}, {}, kResultOkText, {enable}},
        {{"--talveraevents", "--disabledumpfiles"}, {}, kResultOkText, {disable}},
        // The first sub-command in the family's order decides, wherever it stands.
        {{"--showall", "--disabledumpfiles", "--talveraevents", "--enabledumpfiles"},
         {},
         kResultOkText,
         {enable}},
        {{"--talveraevents", "--enabledumpfiles"},
         {answerRule(match, {{{"rc", 17}}})},
         errorObjectText(17, "ConnectionError", "Error enabling the event dump files"),
         {enable}},
        {{"--talveraevents", "--disabledumpfiles"},
         {answerRule(match, {{{"rc", 40}}})},
         errorObjectText(1, "UnknownError", "Error disabling the event dump files"),
         {disable}},
        {{"--talveraevents"}, {}, invalidParametersText("Invalid input params."), {}},
        {{"--talveraevents", "--showal"}, {}, invalidParametersText("Invalid input params."), {}},
    };
    expectCommandCases(cases, Build::kUnrestricted, Container::kPassed);

    ProductTree missing;
    missing.removeKit();
    EXPECT_EQ(missing.runUnrestricted({"--talveraevents", "--enabledumpfiles"}).out,
              kitLoadErrorText(missing.installDir()) +
                  errorObjectText(2, "DllNotLoaded", "Error enabling the event dump files"));
    ProductTree uninitialised;
    uninitialised.setScenario({{"initialize", {{"rc", 1}}}});
    EXPECT_EQ(uninitialised.runUnrestricted({"--talveraevents", "--disabledumpfiles"}).out,
              errorObjectText(6, "UninitializedApiCall", "Error disabling the event dump files"));
    EXPECT_TRUE(uninitialised.journalCalls("DoCommandEx").empty());
}

TEST(TalveraEventsCommand, TheShippedToolRefusesEverySubCommand) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    writeEventFolder(tree);
    for (const char* sub : {"--enabledumpfiles", "--disabledumpfiles", "--showall"}) {
        EXPECT_EQ(tree.runTool({"--talveraevents", sub}).out,
                  invalidParametersText("Command is not allowed"))
            << sub;
    }
    EXPECT_EQ(tree.runTool({"--talveraevents"}).out,
              invalidParametersText("Invalid input params."));
    EXPECT_TRUE(tree.journalCalls("DoCommandEx").empty());
}

}  // namespace
}  // namespace qx::test::e2e
