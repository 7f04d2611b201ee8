// The restart of a service the tool stops: a process of its own, the guard ("qx-restart" in the
// process list, so that a kill by the tool's name does not reach it), forked before the stop,
// runs the stop and the start. It runs each when the tool asks and tells it how they went; where
// the tool ends after the stop without asking for the start (any signal, SIGKILL too, a crash,
// exit() or abort() in any thread), the guard waits for the stop program to end, runs the start
// itself and says so on standard error. Where the guard ends while the tool runs (SIGKILL by its
// id), the tool, once it has collected that end, is the only party left: it follows the stop to
// its end as the guard would have, and runs the start itself where the guard had not taken it.
// One party claims the start, so it runs once, and only once the other, and whatever file it
// was writing, is gone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace qx {

class PreparedProgram;
struct ServiceManagerCommands;

// Where the start came from when the service manager found after the stop was not the one
// that stopped the service, or could not be looked at.
enum class StartStandIn {
    kNone,              // the one found now (or the same one as before) ran
    kNoManagerNow,      // no unit file now: the start made ready before the stop ran
    kFreshCannotStart,  // the one found now cannot be started (freshProblem): the same
    kLookUpFailed,      // memory too short to look again: the same
};

// The status of a program that ran, or may have, when the guard ended before it told how it
// went (someone killed it); `problem` then says how the guard ended.
inline constexpr int kGuardEnded = -4;
// The status of a start the guard had taken when it ended, before the start was seen to run:
// it may not have run.
inline constexpr int kGuardEndedAtTheStart = -5;

// How one of the guard's programs went. Fixed arrays: nothing allocated to read it.
struct GuardedRun {
    int status;        // as runProgram returns it, or kGuardEnded
    int endingSignal;  // where a signal ended the program
    StartStandIn standIn;
    char path[1024];     // the program that ran, or was to
    char problem[1536];  // why it did not start
    char freshProblem[1024];
    bool byTheTool;  // the guard was gone: the tool ran the start itself
};

class RestartGuard {
  public:
    RestartGuard() = default;
    // Lets the guard go: one that ran the stop and was not asked for the start runs it now.
    // Waits for the guard to end.
    ~RestartGuard();
    RestartGuard(const RestartGuard&) = delete;
    RestartGuard& operator=(const RestartGuard&) = delete;

    // Forks the guard, which holds the prepared programs (both must outlive this object) and
    // the manager that stopped the service (for the start's look-up afresh). The stop is ended
    // with its process group once it has run for `stopLimit`. `leftStopped` begins the guard's
    // own line when a start it ran on its own failed. The guard keeps `lock` (a descriptor of
    // the tool's, -1 for none) open until it ends, once the start has ended: a lock on it, held
    // through the fork, outlasts a tool that ends first. False, with the reason in `problem`,
    // when no guard could be made: then nothing may be stopped.
    bool begin(PreparedProgram& stop, PreparedProgram& start, const ServiceManagerCommands& stopped,
               std::chrono::milliseconds stopLimit, const char* leftStopped, char (&problem)[256],
               int lock = -1) noexcept;
    // Has the guard run the stop program and waits for it; `onStarted` once it runs. Where the
    // guard ends meanwhile, having taken the stop, the status is kGuardEnded, and `onStarted`
    // has been called: the stop is followed to its end here (to its limit, then its group
    // ended), and the restart goes on as after a stop that ran.
    void stop(GuardedRun& run, const std::function<void()>& onStarted) noexcept;
    // Has the guard run the start (looked up afresh) and waits for it; `onStarted` once it runs.
    // Where the guard is gone before it took the start, the tool runs it here (run.byTheTool).
    void start(GuardedRun& run, const std::function<void()>& onStarted) noexcept;
    // How the guard ended ("ended by signal 9"), once the tool has collected its end; empty
    // before.
    const char* guardEnded() const noexcept { return m_ended; }

    // One report of the guard's to the tool (its own file's).
    struct Report;

  private:
    // How far a program asked of the guard came before the guard ended, or that it ended.
    enum class Reached { kNotTaken, kTaken, kStarted, kEnded };

    bool ask(char command) noexcept;
    // Asks for the program whose reports are `takenKind` and the two after it (started, ended)
    // and follows them; `onStarted` with the report that it runs.
    Reached follow(char command, int takenKind, GuardedRun& run,
                   const std::function<void(const Report&)>& onStarted) noexcept;
    // The guard's next report, returning its kind; 0 once the guard is gone (collected).
    int nextReport(Report& report) noexcept;
    // Waits for the guard's end and says how it ended.
    void collectTheGuard() noexcept;

    pid_t m_guard = -1;
    int m_commands = -1;  // the tool's end: what to run
    int m_reports = -1;   // the tool's end: how it went
    PreparedProgram* m_start = nullptr;
    const ServiceManagerCommands* m_stopped = nullptr;
    std::chrono::milliseconds m_stopLimit{0};
    pid_t m_session = -1;     // the guard's session, which its programs keep
    pid_t m_stopProgram = 0;  // the stop's id, and its group's, once it runs
    std::chrono::steady_clock::time_point m_stopStarted;
    std::chrono::steady_clock::time_point m_taken;  // when the guard took the last program
    char m_ended[64] = "";                          // how the guard ended, once it has
};

// For the test build and the unit tests only (src/cli/restart_guard_seam.cpp): the guard's fork
// fails with `forkError` (0: it does not); the tool ends itself by SIGKILL just before (1) or
// just after (2) it asks for the start (0: neither); the guard ends itself by SIGKILL just after
// it took the stop (1) or the start (2), before it runs it, or once the stop runs, before it says
// so (3) (0: none).
void setRestartGuardSeams(int forkError, int endAroundTheStart, int guardEndsAfterTaking) noexcept;

}  // namespace qx
