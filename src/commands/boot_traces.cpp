#include "commands/boot_traces.h"

#include <malloc.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/watchdog.h"
#include "logging/trace_line.h"
#include "logging/trace_log.h"
#include "support/files/checked_file.h"
#include "support/files/config_expansion.h"
#include "support/files/folder_lock.h"
#include "support/files/install_files.h"
#include "support/files/json_config_file.h"
#include "support/json/json_parse.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/system/ending_signals.h"
#include "support/system/host_checks.h"
#include "support/system/memory_reserve.h"
#include "support/system/process_scan.h"
#include "support/system/program_lookup.h"
#include "support/system/program_spawn.h"
#include "support/system/restart_guard.h"
#include "support/system/service_manager.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kHostDaemon[] = "kvelhostd";
constexpr char kWatchdogProcess[] = "kvelwatchdog";
constexpr char kTracingVariable[] = "TORVO_TRACING_ENABLED";
constexpr char kServices[] = "ProtectionSettings.WatchdogService.Services";
constexpr int kWatchdogExitAttempts = 30;
// Taken before the stop beyond the file's size, for the work after it besides the file's read
// again: the watchdog's look-up in /proc, the write's names and ACL, the lines that say how it
// went, and the C library's own margin when its heap grows. No less than the room a prepared
// program keeps for its start (program_spawn.cpp): where the stop's could not be had just
// before, this cannot either, so that no limit restarts without it while a higher one, where it
// is had, refuses.
constexpr std::size_t kRoomAfterTheStop = 1024 * 1024;
// The C library's own first threshold for a block mapped on its own.
constexpr int kOwnMappingFrom = 128 * 1024;
// A stop program that hangs (a SysV script waiting on something that never comes) must not
// leave the service stopped: past this, its process group is ended and the restart goes on.
// Constant-initialised, so that the test build's seam may set it before main.
std::chrono::seconds stopProgramLimit{30};
// How long a restart waits for another one to end: the other's stop may take its limit, the
// wait for the watchdog 30 s more, and its start as long as a service manager gives one
// (systemd's default is 90 s). Constant-initialised, for the test build's seam.
std::chrono::seconds restartLockWait{180};

// The index of the service that setServiceEnvironmentValue would write: the first whose
// "Path" is a text containing the host daemon's name.
std::optional<std::size_t> hostDaemonService(const nlohmann::json& document) {
    const nlohmann::json* services = findByPath(document, kServices);
    if (services == nullptr || !services->is_array()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < services->size(); ++index) {
        const nlohmann::json& service = (*services)[index];
        if (!service.is_object()) {
            continue;
        }
        const auto path = service.find("Path");
        if (path != service.end() && path->is_string() &&
            path->get_ref<const std::string&>().find(kHostDaemon) != std::string::npos) {
            return index;
        }
    }
    return std::nullopt;
}

// The value in force, read from the same service the change is written to, so that an agent
// whose host daemon is not the second service is never told OK for a change not made.
std::string currentBootTraces(nlohmann::json& document) {
    const std::optional<std::size_t> service = hostDaemonService(document);
    if (!service) {
        return "FALSE";
    }
    return getExpandedString(
        document, std::string(kServices) + "." + std::to_string(*service) + ".Enviroment",
        kTracingVariable, "FALSE");
}

// Every attempt sleeps a whole second first (sleep_for resumes after a signal). Only a
// watchdog of root's counts: any user can start a process under its name.
bool waitForWatchdogExit() {
    for (int attempt = 0; attempt < kWatchdogExitAttempts; ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (getRootProcessPids(kWatchdogProcess).empty()) {
            return true;
        }
    }
    return false;
}

// What the lines on standard error say was left of the service. Without them an administrator
// would see only "Error enabling boot traces", or an OK for a restart that never happened.
constexpr char kLeftRunning[] = "the agent's service was not stopped";
constexpr char kLeftStopped[] = "the agent's service was left stopped";
constexpr char kStopFailed[] = "the agent's service stop failed";
constexpr char kStopNotFollowed[] = "the agent's service stop was not followed to its end";
constexpr char kStartNotFollowed[] = "the agent's service start was not followed to its end";
constexpr char kNotWritten[] = "boot traces were not written";
constexpr char kNotEnoughMemory[] = "not enough memory";
constexpr char kNoManagerFile[] = "no service manager file for endpoint-protection";

// "qx-tools: <consequence>: <detail>", the detail escaped as in the log. Memory that ran short
// cannot keep the line back: where escaping the detail fails, the line says that instead.
void tell(const char* consequence, const char* detail) noexcept {
    try {
        tellRefusedFile(consequence, detail);
    } catch (...) {
        std::fprintf(stderr, "qx-tools: %s: %s\n", consequence, kNotEnoughMemory);
    }
}

// Said at once, in the log and on standard error, with the program and the reason.
void tellProgramNotStarted(const char* which, const std::string& problem, const char* outcome,
                           const char* consequence) {
    TRACE_LOG(ERROR, "The service %s program cannot be started: %s; %s", which, problem.c_str(),
              outcome);
    // An interpreter's name comes from the program's first line (a "\r" of a script saved with
    // Windows line ends, say): escaped there as in the log.
    tell(consequence, problem.c_str());
}

// How a program that ran failed: "<path>: exited with status 3", "... ended by signal 15".
std::string programFailure(const std::string& path, int status, int endingSignal) {
    if (status == kProgramTimedOut) {
        return path + ": still ran after " + std::to_string(stopProgramLimit.count()) +
               " s and was ended";
    }
    return path + ": " +
           (status < 0 ? "ended by signal " + std::to_string(endingSignal)
                       : "exited with status " + std::to_string(status));
}

// The service manager, with both of its programs found before anything is stopped, and their
// "#!" interpreters too: a start program that cannot run would leave the service stopped. The
// start is made ready to run into `start`, so that memory running short after the stop cannot
// keep it from running. Null when there is none, said on standard error.
const ServiceManagerCommands* managerToRestart(std::optional<PreparedProgram>& start) {
    const ServiceManagerCommands* const manager = findServiceManager();
    if (manager == nullptr) {
        TRACE_LOG(ERROR, "No service manager file for the agent's service; nothing was stopped");
        tell(kLeftRunning, kNoManagerFile);
        return nullptr;
    }
    std::string problem;
    const std::optional<std::string> stop =
        findProgram(manager->stop.front(), kServiceProgramPath, &problem);
    if (!stop || !interpretersCanRun(*stop, &problem)) {
        tellProgramNotStarted("stop", problem, "nothing was stopped", kLeftRunning);
        return nullptr;
    }
    start.emplace(manager->start, kServiceProgramPath);
    if (!start->ready() || !interpretersCanRun(start->path(), &problem)) {
        tellProgramNotStarted("start", start->ready() ? problem : start->problem(),
                              "nothing was stopped", kLeftRunning);
        return nullptr;
    }
    return manager;
}

// Has the guard run the stop program; `onStarted` is called once it runs. A stop that ran and
// failed is said, and the restart goes on: the service may be stopped all the same. False when
// the stop program could not be started at all.
bool stopService(RestartGuard& guard, const std::function<void()>& onStarted) {
    GuardedRun stop;
    guard.stop(stop, onStarted);
    if (stop.status == kProgramNotStarted) {
        tellProgramNotStarted("stop", stop.problem, "nothing was stopped", kLeftRunning);
        return false;
    }
    if (stop.status == kGuardEnded) {
        // Followed here to its end, or to its limit, without its status: not said as failed.
        TRACE_LOG(ERROR, "The service stop program was not followed to its end: %s", stop.problem);
        tell(kStopNotFollowed, stop.problem);
        return true;
    }
    if (stop.status == kProgramTimedOut) {
        TRACE_LOG(ERROR, "The service stop program still ran after %lld s and was ended",
                  static_cast<long long>(stopProgramLimit.count()));
    }
    if (stop.status != 0) {
        const std::string failure = programFailure(stop.path, stop.status, stop.endingSignal);
        TRACE_LOG(ERROR, "The service stop program failed: %s", failure.c_str());
        tell(kStopFailed, failure.c_str());
    }
    return true;
}

// What the guard found when it looked for the service manager again before the start.
void traceStandIn(const GuardedRun& start) noexcept {
    switch (start.standIn) {
        case StartStandIn::kNone:
            return;
        case StartStandIn::kNoManagerNow:
            TRACE_LOG(ERROR,
                      "No service manager file found after the stop; the one that stopped "
                      "the service starts it");
            return;
        case StartStandIn::kFreshCannotStart:
            TRACE_LOG(ERROR,
                      "The start program of the service manager found now cannot be started: "
                      "%s; the one that stopped the service starts it",
                      start.freshProblem);
            return;
        case StartStandIn::kLookUpFailed:
            TRACE_LOG(ERROR,
                      "The service manager cannot be looked up again: not enough memory; the one "
                      "that stopped the service starts it");
            return;
    }
}

// Has the guard run the start program and says how it went. The guard probes the service
// manager afresh: the start made ready before the stop runs when it is still the one found;
// another one found is made ready then, and where none is found, or its start cannot be
// started, the prepared one, of the manager that stopped the service, runs in its place.
// True only when the start program ran and exited 0: a service left stopped is never OK.
// `onStarted` is called once the start program runs. Never throws: the start is the guard's,
// whatever memory is left here.
bool startService(RestartGuard& guard, bool written,
                  const std::function<void()>& onStarted) noexcept {
    const char* const outcome =
        written ? "boot traces were written" : "boot traces were not written";
    GuardedRun start;
    guard.start(start, onStarted);
    traceStandIn(start);
    if (start.byTheTool) {
        // Said whatever the start did: the line of a failed one follows.
        TRACE_LOG(ERROR, "The process that restarts the service %s; the tool ran the start itself",
                  guard.guardEnded());
        std::fprintf(stderr, "qx-tools: the process that restarts the agent's service %s%s\n",
                     guard.guardEnded(),
                     start.status == 0 ? "; the tool started the service itself" : "");
    }
    if (start.status == 0) {
        return true;
    }
    if (start.status == kGuardEnded) {
        TRACE_LOG(ERROR, "The service start program ran, then %s; %s", start.problem, outcome);
        tell(kStartNotFollowed, start.problem);
        return false;
    }
    if (start.status == kGuardEndedAtTheStart) {
        TRACE_LOG(ERROR, "The service start was taken, then %s; %s", start.problem, outcome);
        std::fprintf(stderr, "qx-tools: %s: %s; the start may not have run\n", kStartNotFollowed,
                     start.problem);
        return false;
    }
    if (start.status == kProgramNotStarted) {
        try {
            tellProgramNotStarted("start", start.problem, outcome, kLeftStopped);
        } catch (...) {
            tell(kLeftStopped, start.problem);
        }
        return false;
    }
    // Said as a start that cannot be started is: the document alone would leave an
    // administrator guessing why the service is down.
    try {
        const std::string failure = programFailure(start.path, start.status, start.endingSignal);
        TRACE_LOG(ERROR, "The service start program failed: %s; %s", failure.c_str(), outcome);
        tell(kLeftStopped, failure.c_str());
    } catch (...) {
        tell(kLeftStopped, "the start program failed");
    }
    return false;
}

// Said where the configuration has no host daemon's service to take the value.
void tellNoHostDaemon(const char* consequence, const CJsonConfigFile& config) noexcept {
    tellWatchdogConfigProblem(consequence, config, "has no kvelhostd service");
}

// A failed save is said with saveConsequence. Never throws: with a restart, the service must be
// started again whatever happens here.
bool writeBootTraces(CJsonConfigFile& config, const std::string& value,
                     const char* saveConsequence) {
    try {
        if (!setServiceEnvironmentValue(config.document(), kHostDaemon, kTracingVariable, value)) {
            tellNoHostDaemon(kNotWritten, config);
            return false;
        }
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Unexpected watchdog configuration: %s", error.what());
        tellWatchdogConfigProblem(saveConsequence, config, kUnexpectedJsonTypes);
        return false;
    }
    return saveWatchdogConfig(config, saveConsequence);
}

// The value in force in the configuration parsed into config; false, said with consequence,
// where its frame or values have types the watchdog never writes.
bool valueInForce(CJsonConfigFile& config, std::string& current, const char* consequence) {
    if (!hasWatchdogLayout(config.document())) {
        tellWatchdogConfigProblem(consequence, config, kUnexpectedJsonTypes);
        return false;
    }
    try {
        current = currentBootTraces(config.document());
    } catch (const nlohmann::json::exception& error) {
        // Values of unexpected types count as a malformed file.
        TRACE_LOG(ERROR, "Unexpected watchdog configuration: %s", error.what());
        tellWatchdogConfigProblem(consequence, config, kUnexpectedJsonTypes);
        return false;
    }
    return true;
}

// Gives a text's memory back at once.
void releaseText(std::string& text) noexcept { std::string().swap(text); }

// Loads the watchdog configuration and reads the value in force; false when the file cannot
// be loaded, said with consequence (memoryConsequence, where given, for memory run short), or is
// malformed. The bytes read are left in `text`.
bool loadBootTraces(CJsonConfigFile& config, std::string& text, std::string& current,
                    const char* consequence, const char* memoryConsequence = nullptr) {
    return readWatchdogConfig(config, text, consequence, memoryConsequence) &&
           parseWatchdogConfig(config, text, consequence, memoryConsequence) &&
           valueInForce(config, current, consequence);
}

// What the write after the stop needs, made before the stop: the file as it was read then, and
// the change serialised from it. While the file is unchanged after the stop, that text is
// written as it is: the work after the stop then needs no more than the file's read again,
// with no room for a parse or a serialisation it might not find.
struct PreparedWrite {
    std::string read;
    std::string text;
    bool ready = false;  // text holds the change; where not, it is made again after the stop
};

// What happened between the stop and the start.
struct BetweenStopAndStart {
    bool stopRan = false;  // the stop program was started
    bool written = false;
    bool watchdogStillRan = false;
};

// The file read again after the stop (only now, so that whatever changed it while the service
// stopped is kept) and the value written: the text made before the stop where the file is as it
// was then, else the change made again on what is there now.
bool writeAfterTheStop(const std::string& wanted, PreparedWrite& prepared) {
    CJsonConfigFile config;
    std::string again;
    if (!readWatchdogConfig(config, again, kNotWritten)) {
        return false;
    }
    if (prepared.ready && again == prepared.read) {
        releaseText(again);
        releaseText(prepared.read);
        return writeWatchdogConfig(config, prepared.text, kNotWritten);
    }
    releaseText(prepared.read);
    releaseText(prepared.text);
    if (!parseWatchdogConfig(config, again, kNotWritten)) {
        return false;
    }
    releaseText(again);
    std::string current;
    return valueInForce(config, current, kNotWritten) &&
           writeBootTraces(config, wanted, kNotWritten);
}

// Stop, wait, write. Every way out of here, an exception included, is followed by the start
// once the stop program ran; a way out of the process, by the guard's. The room the work after
// the stop needs is taken before it, and given back as the stop program starts: where it
// cannot be had, nothing is stopped.
void stopWaitAndWrite(RestartGuard& guard, const std::string& wanted, PreparedWrite& prepared,
                      BetweenStopAndStart& between) {
    MemoryRoom room;
    if (!room.take(prepared.read.size() + kRoomAfterTheStop)) {
        TRACE_LOG(ERROR, "Not enough memory for the work after the stop; nothing was stopped");
        tell(kLeftRunning, kNotEnoughMemory);
        return;
    }
    if (!stopService(guard, [&between, &room] {
            between.stopRan = true;
            room.release();
        })) {
        return;
    }
    if (!waitForWatchdogExit()) {
        TRACE_LOG(ERROR, "The watchdog is still running");
        between.watchdogStillRan = true;
        return;
    }
    between.written = writeAfterTheStop(wanted, prepared);
}

// Why an exception ended the work between the stop and the start; called in its handler.
const char* exceptionReason() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kNotEnoughMemory;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// A step of the restart before its stop, whose memory running short is said ("Not enough memory
// <what>") and gives `failed`.
template <typename Step>
auto beforeTheStop(const char* what, Step step, decltype(step()) failed) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        TRACE_LOG(ERROR, "Not enough memory %s; nothing was stopped", what);
        tell(kLeftRunning, kNotEnoughMemory);
        return failed;
    }
}

// The service manager found and its start made ready (managerToRestart), memory running short
// said; null when the restart cannot go on.
const ServiceManagerCommands* prepareRestart(std::optional<PreparedProgram>& start) {
    return beforeTheStop(
        "to make the service start ready", [&start] { return managerToRestart(start); },
        static_cast<const ServiceManagerCommands*>(nullptr));
}

// The change made and serialised as the save after the stop makes it, before anything is
// stopped, into prepared.text (on the copy read to decide, which is then released): a document
// too large to be read back stops nothing. A configuration without the host daemon's service
// cannot take the change at all: nothing is stopped for it.
bool changeCanBeSaved(CJsonConfigFile& config, const std::string& value, PreparedWrite& prepared) {
    try {
        if (!setServiceEnvironmentValue(config.document(), kHostDaemon, kTracingVariable, value)) {
            tellNoHostDaemon(kLeftRunning, config);
            return false;
        }
        if (config.saveText(prepared.text)) {
            prepared.ready = true;
            return true;
        }
        TRACE_LOG(ERROR, "The watchdog configuration cannot be saved; nothing was stopped");
        tell(kLeftRunning, config.saveRefusal().c_str());
        return false;
    } catch (const std::bad_alloc&) {
        TRACE_LOG(ERROR, "Not enough memory to make the change ready; nothing was stopped");
        tell(kLeftRunning, kNotEnoughMemory);
        return false;
    } catch (const nlohmann::json::exception& error) {
        // The write after the stop would fail the same way: nothing is stopped for it.
        TRACE_LOG(ERROR, "Unexpected watchdog configuration: %s", error.what());
        tellWatchdogConfigProblem(kWatchdogConfigNotRead, config, kUnexpectedJsonTypes);
        return false;
    }
}

// The guard that runs the stop and the start, made before anything is stopped, with the stop
// made ready for it; false, said, when there is none: then nothing is stopped.
bool guardTheRestart(RestartGuard& guard, std::optional<PreparedProgram>& stop,
                     const ServiceManagerCommands& manager, PreparedProgram& start, int lock) {
    try {
        stop.emplace(manager.stop, kServiceProgramPath);
    } catch (const std::bad_alloc&) {
        TRACE_LOG(ERROR, "Not enough memory to make the service stop ready; nothing was stopped");
        tell(kLeftRunning, kNotEnoughMemory);
        return false;
    }
    if (!stop->ready()) {
        tellProgramNotStarted("stop", stop->problem(), "nothing was stopped", kLeftRunning);
        return false;
    }
    char problem[256];
    if (!guard.begin(*stop, start, manager, stopProgramLimit, kLeftStopped, problem, lock)) {
        TRACE_LOG(ERROR, "The service was not stopped: %s", problem);
        tell(kLeftRunning, problem);
        return false;
    }
    return true;
}

// One restart at a time: the folder of the configuration file is locked from before its first
// read, so that a restart that waited decides on what the one before it wrote, until the start
// has ended, by the guard too, which keeps the lock past a tool that ends first. A restart that
// finds it taken says so and waits; nothing is held back meanwhile, so a Ctrl-C still ends it.
// False, said, when the lock cannot be had: then nothing may be stopped. Without a path, nothing
// is locked: the load that follows fails and says why.
bool lockTheRestart(FolderLock& lock) {
    const std::string path = getWatchdogConfigPath();
    if (path.empty()) {
        return true;
    }
    std::string problem;
    const auto sayWaiting = [] {
        TRACE_LOG(INFO, "Waiting for another restart of the agent's service to end");
        std::fprintf(stderr,
                     "qx-tools: waiting for another restart of the agent's service to end\n");
    };
    switch (lock.take(path, restartLockWait, sayWaiting, &problem)) {
        case FolderLockOutcome::kTaken:
            return true;
        case FolderLockOutcome::kStillHeld:
            // The folder named, so that an administrator can find who holds it.
            problem = "another restart of it still held the lock on " + lock.folder() + " after " +
                      std::to_string(restartLockWait.count()) + " s";
            TRACE_LOG(ERROR, "The service was not stopped: %s", problem.c_str());
            break;
        case FolderLockOutcome::kFailed:
            TRACE_LOG(ERROR,
                      "The restart of the agent's service cannot be locked: %s; nothing was "
                      "stopped",
                      problem.c_str());
            break;
    }
    // The folder comes from deploy.conf: escaped as in the log.
    tell(kLeftRunning, problem.c_str());
    return false;
}

// Stop, wait, write, start. The ending signals are held back and the job-control ones ignored
// from before the stop until the start program runs, so that the change is written and the
// service started again; an ending signal that came meanwhile then ends the tool, while the
// start goes on in its group of its own. A start that never returns can thus still be ended from
// the terminal. Whatever else ends the tool after the stop, the guard starts the service.
// A failed start fails the whole, written or not. The guard keeps `lock` open to its end.
bool restartAroundWrite(const ServiceManagerCommands& manager, PreparedProgram& start,
                        const std::string& wanted, PreparedWrite& prepared, int lock) {
    std::optional<EndingSignalsHeldBack> heldBack(std::in_place);
    std::optional<PreparedProgram> stop;
    RestartGuard guard;
    if (!guardTheRestart(guard, stop, manager, start, lock)) {
        return false;
    }
    BetweenStopAndStart between;
    try {
        stopWaitAndWrite(guard, wanted, prepared, between);
    } catch (...) {
        const char* const reason = exceptionReason();
        TRACE_LOG(ERROR, "Restart of the agent's service cut short: %s", reason);
        tell(between.stopRan ? kNotWritten : kLeftRunning, reason);
    }
    if (!between.stopRan) {
        return false;
    }
    const bool started = startService(guard, between.written, [&heldBack] { heldBack.reset(); });
    if (between.watchdogStillRan) {
        std::fprintf(stderr, "qx-tools: %s: %s still ran %d s after the stop%s\n", kNotWritten,
                     kWatchdogProcess, kWatchdogExitAttempts,
                     started ? "; the agent's service was started again" : "");
    }
    return between.written && started;
}

// The value setBootTraces writes for `enable`, or nullopt when there is nothing to change: the
// value already as asked, or one this tool does not own.
std::optional<std::string> valueToWrite(const std::string& current, bool enable) {
    if (current == "FALSE" && enable) {
        return "TRUE";
    }
    if (current == "TRUE" && !enable) {
        return "FALSE";
    }
    return std::nullopt;
}

// Said when nothing was written. A value this tool does not own is said always: the OK that
// follows would otherwise pass for the change asked. A value already as asked is said only when a
// restart was asked for: an administrator who set the value first and adds --restart later must
// not believe the agent restarted.
void tellNothingWritten(const std::string& current, bool restartService) noexcept {
    const char* const restart = restartService ? ", the service was not restarted" : "";
    if (current == "TRUE" || current == "FALSE") {
        if (restartService) {
            std::fprintf(stderr, "qx-tools: boot traces are already %s: nothing written%s\n",
                         current.c_str(), restart);
        }
        return;
    }
    try {
        // From the file: escaped as in the log.
        std::fprintf(stderr,
                     "qx-tools: boot traces are %s, neither TRUE nor FALSE: nothing written%s\n",
                     logging::traceLine(current).c_str(), restart);
    } catch (...) {
        std::fprintf(stderr,
                     "qx-tools: boot traces are neither TRUE nor FALSE: nothing written%s\n",
                     restart);
    }
}

}  // namespace

void setStopProgramLimit(std::chrono::seconds limit) { stopProgramLimit = limit; }

void setRestartLockWait(std::chrono::seconds wait) { restartLockWait = wait; }

bool setBootTraces(bool enable, bool restartService) {
    if (!isRoot()) {
        return false;
    }
    std::string current;
    std::optional<std::string> wanted;
    std::optional<PreparedProgram> start;
    const ServiceManagerCommands* manager = nullptr;
    PreparedWrite prepared;
    // Held until the restart has ended, its guard gone too.
    FolderLock restartLock;
    if (restartService &&
        !beforeTheStop(
            "to lock the restart", [&restartLock] { return lockTheRestart(restartLock); }, false)) {
        return false;
    }
    if (restartService) {
        // A large block (the file's text, an array of the document) is mapped on its own and
        // given back whole when freed, so that the document released before the stop leaves
        // its room to the work after it (the file read again, or the change made again where
        // the file changed meanwhile). The C library would otherwise raise that threshold as
        // the first document's blocks are freed, and serve what follows from a heap that
        // document left in pieces: under a memory limit, the work after the stop would need
        // megabytes more than was found before it.
        mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
        // The restart releases its documents without allocating and says its own memory
        // shortage: the room kept back for unwinding is its own, so that a limit just high
        // enough for that reserve never refuses a restart a lower one allowed.
        releaseMemoryReserve();
    }
    {
        // The document is released before anything is stopped: only the bytes read and the
        // text of the change are held across the stop.
        CJsonConfigFile config;
        // Memory short before the stop is said as the restart's other steps say it.
        if (!loadBootTraces(config, prepared.read, current, kWatchdogConfigNotRead,
                            restartService ? kLeftRunning : nullptr)) {
            return false;
        }
        wanted = valueToWrite(current, enable);
        if (!wanted) {
            // Already as asked, or a value this tool does not own: leave file and service be.
            tellNothingWritten(current, restartService);
            return true;
        }
        if (!restartService) {
            releaseText(prepared.read);
            return writeBootTraces(config, *wanted, kWatchdogConfigNotWritten);
        }
        manager = prepareRestart(start);
        if (manager == nullptr || !changeCanBeSaved(config, *wanted, prepared)) {
            return false;
        }
    }
    return restartAroundWrite(*manager, *start, *wanted, prepared, restartLock.fd());
}

void runSetBootLogs(const CommandContext& context) {
    if (!isRoot()) {
        printError(status::kInvalidParameters, "This command must be launched as admin", 0);
        return;
    }
    const char* value = context.value("--setbootlogs");
    if (value == nullptr) {
        printError(status::kInvalidParameters, "Invalid input params.", 0);
        return;
    }
    const std::string word = value;
    bool enable = false;
    if (word == "true" || word == "TRUE") {
        enable = true;
    } else if (word != "false" && word != "FALSE") {
        printError(status::kInvalidParameters, "Invalid value for debugtraces params.", 0);
        return;
    }
    if (setBootTraces(enable, context.has("--restart"))) {
        printResultOk();
        return;
    }
    printError(status::kInCompletedOperation,
               enable ? "Error enabling boot traces" : "Error disabling boot traces", 0);
}

}  // namespace qx
