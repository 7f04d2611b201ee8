// The scan's wait: its silence and time limits on a clock the test drives, notifications as
// signs of life, and a limit's outcome that no later notification can change. The kit is not
// loaded, so the stop request each limit sends fails, as the wait allows.
#include "commands/scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace qx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

void notify(const CScan& scan, std::string text) {
    processCallbacks(nullptr, text.data(), scan.callbackContext());
}

// Each reading of the clock is one second later than the one before; none sleeps.
TEST(ScanWait, LimitsInWholeSecondsWithSilenceTestedFirst) {
    const struct {
        std::int64_t maxTime;
        ScanState state;
        long long waited;  // clock seconds from the start of the wait to its end
    } cases[] = {
        {0, kScanError, 121},              // silence: more than 120 s without a notification
        {30, kScanTimeLimitExceeded, 31},  // more than the user's 30 s
        {-1, kScanTimeLimitExceeded, 1},   // a negative limit ends the wait at the first poll
        {120, kScanError, 121},            // both at once: silence wins
        {200, kScanError, 121},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxTime);
        auto readings = std::make_shared<long long>(0);
        ScanTiming timing;
        timing.pollPeriod = milliseconds(0);
        timing.clock = [readings] { return Clock::time_point(seconds(++*readings)); };
        CScan scan("N", false, timing);
        scan.waitForScanComplete(c.maxTime);
        EXPECT_EQ(scan.state(), c.state);
        EXPECT_EQ(*readings - 1, c.waited);
        // The outcome is decided: an ending notification after it is dropped.
        notify(scan, R"({"CMD_NUMBER": 1})");
        EXPECT_EQ(scan.state(), c.state);
    }
}

// The test sets the clock; the wait polls it every millisecond on a thread of its own.
TEST(ScanWait, ParsedNotificationsRefreshTheSilenceLimitMalformedOnesDoNot) {
    auto now = std::make_shared<std::atomic<long long>>(0);  // milliseconds
    auto readings = std::make_shared<std::atomic<int>>(0);
    ScanTiming timing;
    timing.silenceLimit = milliseconds(100);
    timing.pollPeriod = milliseconds(1);
    timing.clock = [now, readings] {
        ++*readings;
        return Clock::time_point(milliseconds(now->load()));
    };
    CScan scan("N", false, timing);
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        scan.waitForScanComplete(0);
        ended = true;
    });
    // Lets the wait read the clock a few more times at the current setting.
    const auto letItPoll = [&readings] {
        const int seen = readings->load();
        while (readings->load() < seen + 3) {
            std::this_thread::sleep_for(milliseconds(1));
        }
    };
    letItPoll();
    *now = 90;
    notify(scan, R"({"CMD_NUMBER": 2, "COUNTER_CURRENT": 1})");
    notify(scan, R"({"KIND": "no CMD_NUMBER: still a sign of life"})");
    *now = 150;
    letItPoll();
    EXPECT_FALSE(ended);
    for (const char* malformed :
         {"not json", "[1]", R"({"CMD_NUMBER": "2"})", R"({"CMD_NUMBER": 1e12})",
          R"({"CMD_NUMBER": 2, "TOTAL_ELEMENTS": true})"}) {
        notify(scan, malformed);
    }
    processCallbacks(nullptr, nullptr, scan.callbackContext());
    *now = 195;  // 105 ms after the last parsed notification
    const Clock::time_point deadline = Clock::now() + seconds(20);
    while (!ended && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(ended) << "a malformed notification counted as a sign of life";
    *now = 1000000;  // ends the wait whatever happened
    waiter.join();
    EXPECT_EQ(scan.state(), kScanError);
}

TEST(ScanWait, ShortSilenceLimitOnTheRealClock) {
    ScanTiming timing;
    timing.silenceLimit = milliseconds(50);
    timing.pollPeriod = milliseconds(1);
    CScan scan("N", false, timing);
    const Clock::time_point begin = Clock::now();
    scan.waitForScanComplete(0);
    EXPECT_GT(Clock::now() - begin, milliseconds(50));
    EXPECT_EQ(scan.state(), kScanError);
}

}  // namespace
}  // namespace qx
