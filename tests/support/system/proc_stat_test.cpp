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

}  // namespace
}  // namespace qx
