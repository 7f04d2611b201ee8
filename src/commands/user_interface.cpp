#include "commands/user_interface.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "commands/ui_trace_areas.h"
#include "commands/user_interface_document.h"
#include "kit/kit_handle.h"
#include "kit/user_interface.h"
#include "logging/trace_log.h"
#include "support/crypto/secret.h"
#include "support/files/checked_file.h"
#include "support/files/file_helpers.h"
#include "support/files/install_files.h"
#include "support/files/safe_walk.h"
#include "support/files/tool_settings.h"
#include "support/json/json_bounded_dump.h"
#include "support/json/json_parse.h"
#include "support/output/result_printer.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_USERINTERFACE");

namespace qx {

namespace user_interface {

namespace {

constexpr const char* kInvalidBooleanValue = "Invalid value for debugtraces params.";
constexpr const char* kNoDataDirectory = "Data directory not found";
constexpr const char* kNoUiConfigKey = "User interface configuration key not available";
constexpr const char* kInvalidJsonFormat = "Invalid json format";
constexpr const char* kWriteFailed = "Error writing file. This command must be launched by admin";
constexpr const char* kNotRead = "user-interface configuration not read";
constexpr const char* kNotWritten = "user-interface configuration not written";

// Sticky as well as open to all: the components of every user create their trace files here,
// and root writes the tool's own log here, which no other user may then remove or replace.
constexpr mode_t kLogFolderMode = 01777;

bool succeeded(const std::function<int()>& call) {
    return callKitChecked(call) == status::kSuccess;
}

// Any failure of the call, or an answer the JSON library refused, prints {"RESULT": "FAILED"}.
bool printChange(const std::function<int()>& call) {
    const bool ok = succeeded(call);
    printResultStatus(ok, "");
    return ok;
}

template <typename Value>
bool printRead(int (*read)(KitHandle&, Value*)) {
    Value value{};
    if (!succeeded([&] { return read(*getKitHandle(), &value); })) {
        printResultStatus(false, "");
        return false;
    }
    printJson(nlohmann::json{{"RESULT", value}});
    return true;
}

// The folder as the safe walk reaches it; a failure only leaves the components unable to
// trace and is not the command's.
void openLogFolder(const std::string& folder) {
    TRACE_LOG(DEBUG, "Setting mode %o on %s", static_cast<unsigned>(kLogFolderMode),
              folder.c_str());
    std::string refusal;
    const int walked = walkToFolder(folder, WalkRule::kWrite, &refusal);
    const int fd = walked >= 0 ? reopenFolder(walked) : -1;
    if (walked >= 0 && fd < 0) {
        refusal = std::strerror(errno);
    }
    const bool changed = fd >= 0 && ::fchmod(fd, kLogFolderMode) == 0;
    if (fd >= 0 && !changed) {
        refusal = std::strerror(errno);
    }
    for (const int open : {walked, fd}) {
        if (open >= 0) {
            ::close(open);
        }
    }
    if (!changed) {
        TRACE_LOG(ERROR, "Error setting the permissions of %s: %s", folder.c_str(),
                  refusal.c_str());
    }
}

// Said on standard error, and with the same reason in the log.
void tell(const char* consequence, const std::string& fileAndReason) {
    TRACE_LOG(ERROR, "%s: %s", consequence, fileAndReason.c_str());
    tellRefusedFile(consequence, fileAndReason);
}

// A file the next command would refuse to read is not written.
void tellTooLarge(const RewrittenFile& file) {
    TRACE_LOG(ERROR, "Config file too large to write: %s", file.path().c_str());
    tell(kNotWritten, file.tooLargeRefusal());
}

bool writeTextToFile(RewrittenFile& file, const SecretBytes& key, const std::string& text) {
    switch (writeEncryptedFile(file, key.bytes(), text, kUiConfigNewFileMode)) {
        case EncryptedWrite::kWritten:
            return true;
        case EncryptedWrite::kCipherFailed:
            TRACE_LOG(ERROR, "Error, the crypted buffer is empty");
            return false;
        case EncryptedWrite::kTooLarge:
            tellTooLarge(file);
            return false;
        case EncryptedWrite::kWriteFailed:
            // With the system's reason, or what was put at the name meanwhile (which stays).
            tell(kNotWritten, file.writeRefusal());
            break;
    }
    TRACE_LOG(ERROR, "Error opening file to write: %s", file.path().c_str());
    return false;
}

// The document serialised with indentation 4, enciphered and written. The enciphered text is
// never shorter than the plain one, so a plain text beyond the bound is never built whole.
bool writeDocument(RewrittenFile& file, const SecretBytes& key, const nlohmann::json& document) {
    std::string text;
    if (!dumpJsonWithin(document, 4, nlohmann::json::error_handler_t::replace, file.maxBytes(),
                        text)) {
        tellTooLarge(file);
        return false;
    }
    return writeTextToFile(file, key, text);
}

}  // namespace

bool GetRefreshAnalysisInterval() { return printRead<unsigned>(&getScanRefreshInterval); }

bool SetRefreshAnalysisInterval(const std::string& interval) {
    return printChange([&] { return setScanRefreshInterval(*getKitHandle(), interval); });
}

bool showUIEnabled() { return printRead<bool>(&getUIEnabled); }

bool setUIEnabled(bool enable) {
    return printChange([&] { return showConsoleInterface(*getKitHandle(), enable); });
}

bool activateDebugTraces(const std::string& areas, bool enable) {
    TRACE_LOG(DEBUG, "ENTER with enable %d", enable ? 1 : 0);
    // Without a data directory every path below would be relative to the working directory;
    // without the key the file could be neither read nor written as the components expect.
    const std::string dataDir = getDataDir();
    if (dataDir.empty() || dataDir.front() != '/') {
        TRACE_LOG(ERROR, "No data directory in the deploy configuration");
        printResultStatus(false, kNoDataDirectory);
        return false;
    }
    SecretBytes key;
    std::string keyError;
    if (!readUiConfigKey(key, keyError)) {
        TRACE_LOG(ERROR, "%s", keyError.c_str());
        printResultStatus(false, kNoUiConfigKey);
        return false;
    }

    openLogFolder(dataDir + "log");

    const std::string path = dataDir + kUiConfigRelativePath;
    RewrittenFile file;
    std::vector<char> deciphered;
    nlohmann::json document;
    if (readEncryptedFile(file, path, key.bytes(), deciphered)) {
        document = uiDocumentFromText(std::string(deciphered.begin(), deciphered.end()), path);
    } else if (!file.refusal().empty()) {
        // Skipped, not replaced by the default: what stands there may be a user's own settings,
        // and what a link led to is never read.
        tellRefusedFile(kNotRead, file.refusal());
        TRACE_LOG(ERROR, "Config file refused: %s", file.refusal().c_str());
        printResultStatus(false, kWriteFailed);
        return false;
    } else {
        TRACE_LOG(ERROR, "Error loading config file: %s", path.c_str());
        document = defaultUiDocument();
    }
    switch (applyUiDebugTraces(document, parseUiTraceAreas(areas), enable)) {
        case UiTracesEdit::kApplied:
            break;
        case UiTracesEdit::kUnexpectedTypes:
            // A shape the components never write: said with the file, as for the watchdog's.
            tell(kNotRead, path + " " + kUnexpectedJsonTypes);
            printResultStatus(false, kInvalidJsonFormat);
            return false;
        case UiTracesEdit::kMembersMissing:
            printResultStatus(false, kInvalidJsonFormat);
            return false;
    }
    const bool written = writeDocument(file, key, document);
    printResultStatus(written, kWriteFailed);
    TRACE_LOG(DEBUG, "EXIT");
    return written;
}

namespace {

void runDebugTraces(const CommandContext& context) {
    bool enable = false;
    if (getOptionBool(context.begin, context.end, "--debugtraces", &enable) != status::kSuccess) {
        printError(status::kInvalidParameters, kInvalidBooleanValue, 0);
        return;
    }
    const char* areas = nullptr;
    if (!readOptionalValue(context, "--areas", kInvalidInputParams, &areas)) {
        return;
    }
    activateDebugTraces(areas == nullptr ? std::string() : areas, enable);
}

void runEnabled(const CommandContext& context) {
    if (context.has("--get")) {
        showUIEnabled();
        return;
    }
    bool enable = false;
    switch (getOptionBool(context.begin, context.end, "--set", &enable)) {
        case status::kSuccess:
            setUIEnabled(enable);
            break;
        case status::kInvalidParameters:
            printError(status::kInvalidParameters, kInvalidBooleanValue, 0);
            break;
        default:  // no --set, or --set as the last word
            printError(status::kInvalidParameters, kInvalidInputParams, 0);
            break;
    }
}

void runRefreshAnalysisInterval(const CommandContext& context) {
    if (context.has("--get")) {
        GetRefreshAnalysisInterval();
        return;
    }
    const char* interval = nullptr;
    if (readRequiredValue(context, "--set", kInvalidInputParams, kInvalidInputParams, &interval)) {
        SetRefreshAnalysisInterval(interval);
    }
}

// --debugtraces as the last word selects nothing, so the later rows are tried.
const std::vector<SubCommand> kUserInterfaceSubCommands = {
    {"--debugtraces", true, &runDebugTraces},
    {"--enabled", false, &runEnabled},
    {"--refreshanalysisinterval", false, &runRefreshAnalysisInterval},
};

}  // namespace

}  // namespace user_interface

void runUserInterface(const CommandContext& context) {
    runSubCommand(context, "--userinterface", user_interface::kUserInterfaceSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
