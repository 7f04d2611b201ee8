/*
 * Tests dispatch against a small chain built here, recording in a shared journal what each
 * handler, each step around the kit and the kit starter did. The fixture clears the journal before
 * each test. Its run helper calls dispatch on a program name plus the words, captures what is
 * printed and requires a zero return. The cases cover how rows are gated, which row wins, help and
 * --filter, the steps around the kit, exceptions turned into error objects, and --wait.
 */
#include "cli/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/help_text.h"
#include "cli/whitelist.h"
#include "testsupport/cout_capture.h"

namespace qx {
namespace {

// What the handlers and the kit starter did, in order.
std::vector<std::string>& journal() {
    // A function-local static, so the journal outlives each test; SetUp clears it, and tests that
    // run dispatch more than once clear it between runs.
    static std::vector<std::string> entries;
    return entries;
}
void runFirst(const CommandContext&) { journal().push_back("first"); }
void runSecond(const CommandContext&) { journal().push_back("second"); }
void runThird(const CommandContext&) { journal().push_back("third"); }
void throwParseError(const CommandContext&) {
    // Parsing a truncated document throws the JSON library's parse_error before the handler
    // records anything.
    const nlohmann::json answer = nlohmann::json::parse("{\"truncated\":");
}
void throwTypeError(const CommandContext&) {
    const nlohmann::json answer = nlohmann::json::parse("[]");
    // at() with a key on an array throws the library's type_error, which the dispatcher is
    // expected to report as ParsingError too.
    journal().push_back(answer.at("KEY").get<std::string>());
}
void throwRuntimeError(const CommandContext&) { throw std::runtime_error("boom"); }
// Not derived from std::exception, yet it is still expected to come out as InternalError.
void throwInt(const CommandContext&) { throw 42; }
void beforeTheKit() { journal().push_back("before kit"); }
void afterTheKit() { journal().push_back("after kit"); }

class AllowAll : public IWhitelist {
  public:
    bool isGranted(const std::string&, const std::string&) const override { return true; }
};
class DenyAll : public IWhitelist {
  public:
    // Records each question with its words, so a test can see whether the whitelist was asked, and
    // with what.
    bool isGranted(const std::string& command, const std::string& subCommand) const override {
        journal().push_back("asked " + command + " " + subCommand);
        return false;
    }
};

// Rows are listed in chain order. --granted asks the whitelist, and --family and --present need
// only the word. --notbuilt has no handler. --wide carries true in the fourth field and is skipped
// on 32-bit runs. --prepared adds steps before and after the kit start.
const std::vector<ChainRow> kTestChain = {
    {"--granted", Gate::kGrantedOption, &runFirst, false},
    {"--family", Gate::kPresentFamily, &runSecond, false},
    {"--notbuilt", Gate::kPresenceOnly, nullptr, false},
    {"--wide", Gate::kPresenceOnly, &runFirst, true},
    {"--present", Gate::kPresenceOnly, &runThird, false},
    {"--prepared", Gate::kPresenceOnly, &runSecond, false, &beforeTheKit, &afterTheKit},
};

class DispatcherTest : public ::testing::Test {
  protected:
    void SetUp() override { journal().clear(); }

    // Runs the dispatcher on "qx" followed by the words; returns what it printed.
    std::string run(std::vector<const char*> words, const IWhitelist& whitelist,
                    const std::vector<ChainRow>& chain = kTestChain, bool is32Bit = false) {
        words.insert(words.begin(), "qx");
        const DispatchEnvironment environment{
            whitelist, chain, [](const CommandContext&) { journal().push_back("kit"); }, is32Bit};
        test::CoutCapture capture;
        // dispatch returns 0 in every run here, including help output and printed error objects.
        EXPECT_EQ(dispatch(static_cast<int>(words.size()), words.data(), environment), 0);
        return capture.text();
    }

    AllowAll allowAll;
    DenyAll denyAll;
};

using Journal = std::vector<std::string>;

TEST_F(DispatcherTest, GrantedOptionRunsOnlyWhenGrantedAndARefusalCountsAsAbsent) {
    EXPECT_EQ(run({"--granted"}, allowAll), "");
    EXPECT_EQ(journal(), (Journal{"kit", "first"}));

    journal().clear();
    run({"--present", "--granted"}, denyAll);
    // The whitelist is asked with an empty sub-command. Its refusal makes the run fall through to
    // --present, and the kit still starts before the handler.
    EXPECT_EQ(journal(), (Journal{"asked --granted ", "kit", "third"}));
}

TEST_F(DispatcherTest, FamilyAndPresenceRowsAreSelectedWithoutAskingTheWhitelist) {
    // DenyAll records every question, so the absence of an "asked" entry proves the whitelist was
    // not consulted; --family stands earlier in the chain than --present and wins.
    run({"--family", "--present"}, denyAll);
    EXPECT_EQ(journal(), (Journal{"kit", "second"}));

    journal().clear();
    run({"--present"}, denyAll);
    EXPECT_EQ(journal(), (Journal{"kit", "third"}));
}

TEST_F(DispatcherTest, FirstRowInChainOrderWinsWhereverItStands) {
    // --granted is the first row of the chain, so it runs although it is the last word.
    run({"--present", "x", "--family", "--granted"}, allowAll);
    EXPECT_EQ(journal(), (Journal{"kit", "first"}));
}

TEST_F(DispatcherTest, RowWithoutHandlerIsAbsent) {
    run({"--notbuilt", "--present"}, allowAll);
    EXPECT_EQ(journal(), (Journal{"kit", "third"}));

    journal().clear();
    // With no runnable row, help is printed and the kit is still started.
    EXPECT_EQ(run({"--notbuilt"}, allowAll), buildHelpText("qx", "", true));
    EXPECT_EQ(journal(), (Journal{"kit"}));
}

TEST_F(DispatcherTest, RowForWideSystemsIsSkippedOn32Bit) {
    run({"--wide", "--present"}, allowAll, kTestChain, false);
    EXPECT_EQ(journal(), (Journal{"kit", "first"}));

    journal().clear();
    run({"--wide", "--present"}, allowAll, kTestChain, true);
    EXPECT_EQ(journal(), (Journal{"kit", "third"}));

    journal().clear();
    // The help's last argument is the opposite of is32Bit, and the wide row counts as absent here.
    EXPECT_EQ(run({"--wide"}, allowAll, kTestChain, true), buildHelpText("qx", "", false));
}

// The command is chosen before the kit is started; its steps before and after the kit's start
// run only when the row is the one chosen, the second before the handler.
TEST_F(DispatcherTest, SelectedRowsStepsRunAroundTheKit) {
    const struct {
        std::vector<const char*> words;
        Journal expected;
    } cases[] = {
        {{"--prepared"}, {"before kit", "kit", "after kit", "second"}},
        {{"--prepared", "--present"}, {"kit", "third"}},
        {{"--prepared", "--help"}, {"kit"}},
    };
    // --present stands before --prepared in the chain and wins, and --help prints help; in both
    // cases the steps of --prepared do not run.
    for (const auto& c : cases) {
        journal().clear();
        run(c.words, allowAll);
        EXPECT_EQ(journal(), c.expected) << c.words.front();
    }
}

struct HelpCase {
    std::vector<const char*> words;
    const char* filter;
};

TEST_F(DispatcherTest, HelpWinsOverAnyCommandAndTheKitIsStillStarted) {
    const std::vector<HelpCase> cases = {
        {{}, ""},
        {{"--nosuchoption"}, ""},
        {{"--granted", "--help"}, ""},
        {{"--h", "--present"}, ""},
        {{"--filter", "log"}, "log"},  // no help request, no command: filtered help
        {{"--help", "--filter", "REPORT"}, "REPORT"},
        {{"--help", "--filter"}, ""},  // --filter without a value filters nothing
    };
    for (const HelpCase& c : cases) {
        journal().clear();
        // The filter is the word after --filter, with or without a help request; --filter as the
        // last word gives the empty filter.
        EXPECT_EQ(run(c.words, allowAll), buildHelpText("qx", c.filter, true)) << c.filter;
        EXPECT_EQ(journal(), (Journal{"kit"}));
    }
}

TEST_F(DispatcherTest, EmptyArgumentVectorPrintsHelpWithoutProgramName) {
    // argc 0 with only the terminating null: the help is built with an empty program name.
    const char* const none[] = {nullptr};
    const DispatchEnvironment environment{allowAll, kTestChain, nullptr, false};
    test::CoutCapture capture;
    EXPECT_EQ(dispatch(0, none, environment), 0);
    EXPECT_EQ(capture.text(), buildHelpText("", "", true));
}

struct ExceptionCase {
    CommandHandler handler;
    const char* code;
    const char* name;
};

TEST_F(DispatcherTest, ExceptionsBecomeOneErrorObject) {
    const ExceptionCase cases[] = {
        {&throwParseError, "20", "ParsingError"},
        {&throwTypeError, "20", "ParsingError"},
        {&throwRuntimeError, "18", "InternalError"},
        {&throwInt, "18", "InternalError"},
    };
    for (const ExceptionCase& c : cases) {
        // A one-row chain, so the throwing handler is the one chosen.
        const std::vector<ChainRow> chain = {{"--cmd", Gate::kPresenceOnly, c.handler, false}};
        const nlohmann::json printed = nlohmann::json::parse(run({"--cmd"}, allowAll, chain));
        EXPECT_EQ(printed.at("ErrorCode"), c.code);
        EXPECT_EQ(printed.at("ErrorCodeAsString"), c.name);
        EXPECT_EQ(printed.at("ErrorExtendCode"), "0");
        // Only the presence of a description is checked, not its text.
        EXPECT_FALSE(printed.at("ErrorCodeDescription").get<std::string>().empty());
    }
}

TEST_F(DispatcherTest, WaitHappensOnlyWhenGranted) {
    // A negative value announces the wait but does not sleep.
    EXPECT_EQ(run({"--wait", "-1", "--present"}, allowAll), "Before wait time to debugger\n");
    // A zero wait prints nothing. Under the built-in whitelist, even 5 prints nothing, as the wait
    // is not granted there.
    EXPECT_EQ(run({"--wait", "0", "--present"}, allowAll), "");
    EXPECT_EQ(run({"--wait", "5", "--present"}, builtInWhitelist()), "");
}

}  // namespace
}  // namespace qx
