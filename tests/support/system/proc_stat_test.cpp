#include "support/system/proc_stat.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

struct StatCase {
    const char* text;
    long pid;
    const char* name;
    char state;
};

TEST(ParseProcStat, ReadsNameUpToTheLastParenthesis) {
    const StatCase cases[] = {
        {"1234 (bash) S 1 1234 1234 34816 ...\n", 1234, "bash", 'S'},
        // A live process whose name looks like a zombie's stat line is not a zombie.
        {"42 (x Z) S 1 42 42 0", 42, "x Z", 'S'},
        {"7 (a) b) Z 1 7", 7, "a) b", 'Z'},
        {"8 ((sd-pam)) S 1", 8, "(sd-pam)", 'S'},
        {"9 () R 0", 9, "", 'R'},
        {"10 (kworker/u16:2-events_unbound) I 2", 10, "kworker/u16:2-events_unbound", 'I'},
        {"11 (  spaced ) D", 11, "  spaced ", 'D'},
        // Nothing after the name: the state is unknown.
        {"12 (short)", 12, "short", '\0'},
        {"13 (short)\n", 13, "short", '\0'},
    };
    for (const StatCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProcStat> stat = parseProcStat(c.text);
        ASSERT_TRUE(stat.has_value());
        EXPECT_EQ(stat->pid, c.pid);
        EXPECT_EQ(stat->name, c.name);
        EXPECT_EQ(stat->state, c.state);
    }
}

TEST(ParseProcStat, RejectsTextWithoutIdAndParenthesisedName) {
    for (const char* text : {"", "   ", "abc (x) S", "12 x) S", "12 (x S 1", "(x) S", "12",
                             "12 )x( S", "99999999999999999999999 (x) S"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseProcStat(text).has_value());
    }
}

// The figures a look at a process group needs: the state, the group (field 5), the session
// (field 6) and the thread count (field 20). A process whose first thread alone has ended shows 'Z'
// and still runs; a line cut before the count gives none.
TEST(ParseProcStat, ReadsTheFiguresOfAGroupsMember) {
    const std::string numbers = " 1 4242 4300 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 ";
    struct FiguresCase {
        std::string text;
        char state;
        long threads;
        bool ended;
    };
    const FiguresCase cases[] = {
        {"77 (sleep) S" + numbers + "1 0 900", 'S', 1, false},
        {"77 (a) b) Z" + numbers + "1 0 900", 'Z', 1, true},
        {"77 (x) X" + numbers + "0", 'X', 0, true},
        {"77 (leaderless) Z" + numbers + "3 0 900", 'Z', 3, false},
    };
    for (const FiguresCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ProcStatFigures> figures = parseProcStatFigures(c.text);
        ASSERT_TRUE(figures.has_value());
        EXPECT_EQ(figures->pid, 77);
        EXPECT_EQ(figures->state, c.state);
        EXPECT_EQ(figures->group, 4242);
        EXPECT_EQ(figures->session, 4300);
        EXPECT_EQ(figures->threads, c.threads);
        EXPECT_EQ(showsEnded(*figures), c.ended);
    }
    for (const char* text : {"77 (x) S 1 4242", "77 (x) S", "77 (x)", "(x) S 1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseProcStatFigures(text).has_value());
    }
}

// A field by its number, past figures too large for a signed number (an unlimited rsslim).
TEST(ParseProcStat, ReadsAFieldByItsNumber) {
    std::string line = "9 (a b) S";
    for (int number = 4; number <= 52; ++number) {
        line += number == 25 ? " 18446744073709551615" : " " + std::to_string(number * 10);
    }
    EXPECT_EQ(procStatField(line, 4), 40);
    EXPECT_EQ(procStatField(line, 48), 480);
    EXPECT_EQ(procStatField(line, 49), 490);
    EXPECT_FALSE(procStatField(line, 53).has_value());
    EXPECT_FALSE(procStatField(line, 3).has_value());
    EXPECT_FALSE(procStatField("9 (a) S 1 x 3", 5).has_value());
}

}  // namespace
}  // namespace qx
