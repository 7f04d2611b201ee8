// The restart of a service the tool stops: a process of its own, the guard, forked before the
// stop, is the only one that ever runs the stop and the start. It runs each when the tool asks
// and tells it how they went; where the tool ends after the stop without asking for the start
// (any signal, SIGKILL too, a crash, exit() or abort() in any thread), the guard waits for the
// stop program to end, runs the start itself and says so on standard error. One party runs the
// start, so it runs once, and only once the tool, and whatever file it was writing, is gone.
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

// The status of a program that ran when the guard ended before it told how it went (someone
// killed it); `problem` then says how the guard ended.
inline constexpr int kGuardEnded = -4;

// How one of the guard's programs went. Fixed arrays: nothing allocated to read it.
struct GuardedRun {
    int status;        // as runProgram returns it, or kGuardEnded
    int endingSignal;  // where a signal ended the program
    StartStandIn standIn;
    char path[1024];     // the program that ran, or was to
    char problem[1536];  // why it did not start
    char freshProblem[1024];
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
    // Has the guard run the stop program and waits for it; `onStarted` once it runs.
    void stop(GuardedRun& run, const std::function<void()>& onStarted) noexcept;
    // Has the guard run the start (looked up afresh) and waits for it; `onStarted` once it runs.
    void start(GuardedRun& run, const std::function<void()>& onStarted) noexcept;

  private:
    bool ask(char command) noexcept;
    // The guard's next report into `run`, returning its kind; 0 once the guard is gone (said
    // in run.problem).
    int nextReport(GuardedRun& run) noexcept;
    // Asks for a program and follows it to its end.
    void follow(char command, GuardedRun& run, const std::function<void()>& onStarted) noexcept;

    pid_t m_guard = -1;
    int m_commands = -1;   // the tool's end: what to run
    int m_reports = -1;    // the tool's end: how it went
    char m_gone[96] = "";  // how the guard ended, once it has
};

// For the test build only (src/cli/restart_guard_seam.cpp): the guard's fork fails with
// `forkError` (0: it does not), and the tool ends itself by SIGKILL just before (1) or just
// after (2) it asks for the start (0: neither).
void setRestartGuardSeams(int forkError, int endAroundTheStart) noexcept;

}  // namespace qx
