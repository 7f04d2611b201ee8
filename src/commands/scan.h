// One on-demand scan run (--scan): started through the kit, followed through its notifications
// until it stops, fails, falls silent or runs out of time, then one result document. Also the
// stop of a running scan by name (--cancelscan).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/output/status.h"
#include "support/system/terminal_mode.h"

namespace qx {

enum ScanState : std::uint8_t {
    kScanNotStarted = 0,
    kScanRunning = 1,
    kScanError = 4,              // an ERROR notification, or silence for too long
    kScanTimeLimitExceeded = 5,  // the user's maximum time passed
    kScanCompleted = 6,
};

enum ScanType : int { kScanCritical = 0, kScanFull = 1, kScanCustom = 2 };

// The limits of the wait and the clock they are measured with; tests shorten them.
struct ScanTiming {
    std::chrono::milliseconds silenceLimit = std::chrono::seconds(120);
    std::chrono::milliseconds pollPeriod = std::chrono::milliseconds(10);
    std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// What the kit's callback is given as context: it outlives the scan, so that a notification
// arriving after the wait ended is dropped instead of reaching a destroyed scan.
struct ScanChannel;

// The notification callback handed to the kit; context is a CScan's callbackContext(). A null
// text or context, a late notification and a malformed one are logged and ignored; nothing
// ever leaves it.
void processCallbacks(const void* sender, char* notification, void* context);

// stopScan for the name; true when the agent answered 0.
bool cancelScan(const std::string& name);

// One scan run. Standard input is in raw mode while the object lives (see TerminalModeGuard).
class CScan {
  public:
    CScan(std::string name, bool showProgress, ScanTiming timing = {});
    ~CScan();
    CScan(const CScan&) = delete;
    CScan& operator=(const CScan&) = delete;

    // Runs the scan and prints its result document; the scan log is written to logFileName
    // when it is not empty. maxTime in seconds, 0 for no limit. An empty or non-UTF-8 path or
    // name prints the InvalidParameters object instead, sends nothing and leaves the log
    // file as it was.
    ToolStatusCode launchScan(const std::string& path, int type, const std::string& logFileName,
                              const nlohmann::json& options, std::int64_t maxTime);
    // Starts the scan and waits for its end: 0 completed, 1 any other end, 18 refused by the
    // kit, 25 time limit exceeded.
    ToolStatusCode launchScanInternal(const std::string& path, int type,
                                      const nlohmann::json& options, std::int64_t maxTime);
    // Polls until the scan has ended, the silence limit or maxTime has passed (a stop request
    // is sent for either); the first of the two limits to be tested is the silence limit.
    void waitForScanComplete(std::int64_t maxTime);
    bool stopCurrentScan();
    // 2 cancels the scan (a stop request; on success the scan counts as finished).
    void processCommand(int command);

    ScanState state() const;
    // The context to pass with processCallbacks; notifications reach this scan from
    // construction until its wait has ended.
    void* callbackContext() const;

  private:
    friend void processCallbacks(const void*, char*, void*);

    // Called with the channel's lock held, like everything that reads or writes the members
    // the notifications change.
    void onScanProgress(const char* notification);
    // Appends a record to the scan log; one that cannot be written whole ends the log there,
    // said once, with the records before it kept whole.
    void writeLogRecord(const std::string& text);
    void printProgress();
    std::string getStateText() const;
    void endWaitLocked();  // later notifications are dropped

    TerminalModeGuard m_terminalGuard;
    ScanChannel* const m_channel;
    const ScanTiming m_timing;
    bool m_finished = false;
    const std::string m_name;
    std::chrono::steady_clock::time_point m_startTime;
    std::chrono::steady_clock::time_point m_lastCallbackTime;
    ScanState m_state = kScanNotStarted;
    std::uint32_t m_current = 0;
    std::uint32_t m_total = 0;
    int m_logFd = -1;  // the scan log, when one is open
    std::string m_logName;
    const bool m_showProgress;
};

}  // namespace qx
