#include "commands/boot_traces.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/watchdog.h"
#include "logging/trace_log.h"
#include "support/files/checked_file.h"
#include "support/files/config_expansion.h"
#include "support/files/install_files.h"
#include "support/files/json_config_file.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/system/ending_signals.h"
#include "support/system/process_helpers.h"
#include "support/system/service_manager.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kHostDaemon[] = "kvelhostd";
constexpr char kWatchdogProcess[] = "kvelwatchdog";
constexpr char kTracingVariable[] = "TORVO_TRACING_ENABLED";
constexpr char kServices[] = "ProtectionSettings.WatchdogService.Services";
constexpr int kWatchdogExitAttempts = 30;
// A stop program that hangs (a SysV script waiting on something that never comes) must not
// leave the service stopped: past this, its process group is ended and the restart goes on.
// Constant-initialised, so that the test build's seam may set it before main.
std::chrono::seconds stopProgramLimit{30};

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

// What the standard error line says was left of the service when a manager's program cannot be
// started: without it an administrator would see only "Error enabling boot traces".
constexpr char kLeftRunning[] = "the agent's service was not stopped";
constexpr char kLeftStopped[] = "the agent's service was left stopped";

// Said at once, in the log and on standard error, with the program and the reason.
void tellProgramNotStarted(const char* which, const std::string& problem, const char* outcome,
                           const char* consequence) {
    TRACE_LOG(ERROR, "The service %s program cannot be started: %s; %s", which, problem.c_str(),
              outcome);
    // An interpreter's name comes from the program's first line (a "\r" of a script saved with
    // Windows line ends, say): escaped there as in the log.
    tellRefusedFile(consequence, problem);
}

ProgramOptions serviceProgramOptions(std::string& problem) {
    ProgramOptions options;
    options.searchPath = kServiceProgramPath;
    options.problem = &problem;
    return options;
}

// The service manager, with both of its programs found before anything is stopped, and their
// "#!" interpreters too: a start program that cannot run would leave the service stopped.
// nullopt when there is none.
std::optional<ServiceManagerCommands> managerToRestart() {
    const std::optional<ServiceManagerCommands> manager = findServiceManager();
    if (!manager) {
        TRACE_LOG(ERROR, "No service manager file for the agent's service");
        return std::nullopt;
    }
    for (const auto& [which, command] :
         {std::pair{"stop", &manager->stop}, std::pair{"start", &manager->start}}) {
        std::string problem;
        const std::optional<std::string> path =
            findProgram(command->front(), kServiceProgramPath, &problem);
        if (!path || !interpretersCanRun(*path, &problem)) {
            tellProgramNotStarted(which, problem, "nothing was stopped", kLeftRunning);
            return std::nullopt;
        }
    }
    return manager;
}

// The stop's own outcome is not looked at, only whether the watchdog ends; false when the
// stop program could not be started at all.
bool stopService(const ServiceManagerCommands& manager) {
    std::string problem;
    ProgramOptions options = serviceProgramOptions(problem);
    options.limit = stopProgramLimit;
    const int status = runProgram(manager.stop, options);
    if (status == kProgramNotStarted) {
        tellProgramNotStarted("stop", problem, "nothing was stopped", kLeftRunning);
        return false;
    }
    if (status == kProgramTimedOut) {
        TRACE_LOG(ERROR, "The service stop program still ran after %lld s and was ended",
                  static_cast<long long>(stopProgramLimit.count()));
    }
    return true;
}

// The service manager is probed afresh. True only when the start program ran and exited 0: a
// service left stopped is never OK. `onStarted` is called once the start program runs.
bool startService(bool written, const std::function<void()>& onStarted) {
    const char* const outcome =
        written ? "boot traces were written" : "boot traces were not written";
    const std::optional<ServiceManagerCommands> manager = findServiceManager();
    if (!manager) {
        TRACE_LOG(ERROR, "No service manager file to start the agent's service; %s", outcome);
        return false;
    }
    std::string problem;
    std::string path;
    int endingSignal = 0;
    ProgramOptions options = serviceProgramOptions(problem);
    options.onStarted = onStarted;
    options.path = &path;
    options.endingSignal = &endingSignal;
    const int status = runProgram(manager->start, options);
    if (status == kProgramNotStarted) {
        tellProgramNotStarted("start", problem, outcome, kLeftStopped);
        return false;
    }
    if (status == 0) {
        return true;
    }
    // Said as a start that cannot be started is: the document alone would leave an
    // administrator guessing why the service is down.
    const std::string ending = status < 0 ? "ended by signal " + std::to_string(endingSignal)
                                          : "exited with status " + std::to_string(status);
    const std::string failure = path + ": " + ending;
    TRACE_LOG(ERROR, "The service start program failed: %s; %s", failure.c_str(), outcome);
    tellRefusedFile(kLeftStopped, failure);
    return false;
}

// Never throws: with a restart, the service must be started again whatever happens here.
bool writeBootTraces(CJsonConfigFile& config, const std::string& value) {
    try {
        if (!setServiceEnvironmentValue(config.document(), kHostDaemon, kTracingVariable, value)) {
            TRACE_LOG(ERROR, "No %s service in the watchdog configuration", kHostDaemon);
            return false;
        }
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Unexpected watchdog configuration: %s", error.what());
        return false;
    }
    if (!saveWatchdogConfig(config)) {
        TRACE_LOG(ERROR, "Cannot save the watchdog configuration");
        return false;
    }
    return true;
}

// Loads the watchdog configuration and reads the value in force; false when the file cannot
// be loaded or is malformed.
bool loadBootTraces(CJsonConfigFile& config, std::string& current) {
    if (!loadWatchdogConfig(config)) {
        TRACE_LOG(ERROR, "Cannot load the watchdog configuration");
        return false;
    }
    if (!hasWatchdogLayout(config.document())) {
        TRACE_LOG(ERROR, "Unexpected watchdog configuration");
        return false;
    }
    try {
        current = currentBootTraces(config.document());
    } catch (const nlohmann::json::exception& error) {
        // Values of unexpected types count as a malformed file.
        TRACE_LOG(ERROR, "Unexpected watchdog configuration: %s", error.what());
        return false;
    }
    return true;
}

// Stop, wait, write, start. The ending signals are held back and the job-control ones ignored
// from before the stop until the start program runs, so that the service is always started
// again; an ending signal that came meanwhile then ends the tool, while the start goes on in
// its group of its own. A start that never returns can thus still be ended from the terminal.
// A failed start fails the whole, written or not.
bool restartAroundWrite(const std::string& wanted) {
    const std::optional<ServiceManagerCommands> manager = managerToRestart();
    if (!manager) {
        return false;
    }
    std::optional<EndingSignalsHeldBack> heldBack(std::in_place);
    if (!stopService(*manager)) {
        return false;
    }
    bool written = false;
    if (!waitForWatchdogExit()) {
        TRACE_LOG(ERROR, "The watchdog is still running");
    } else {
        // Loaded only now: whatever changed the file while the service stopped is kept.
        CJsonConfigFile config;
        std::string current;
        written = loadBootTraces(config, current) && writeBootTraces(config, wanted);
    }
    const bool started = startService(written, [&heldBack] { heldBack.reset(); });
    return written && started;
}

}  // namespace

void setStopProgramLimit(std::chrono::seconds limit) { stopProgramLimit = limit; }

bool setBootTraces(bool enable, bool restartService) {
    if (!isRoot()) {
        return false;
    }
    CJsonConfigFile config;
    std::string current;
    if (!loadBootTraces(config, current)) {
        return false;
    }
    std::string wanted;
    if (current == "FALSE" && enable) {
        wanted = "TRUE";
    } else if (current == "TRUE" && !enable) {
        wanted = "FALSE";
    } else {
        // Already as asked, or a value this tool does not own: leave file and service be.
        return true;
    }
    if (restartService) {
        return restartAroundWrite(wanted);
    }
    return writeBootTraces(config, wanted);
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
