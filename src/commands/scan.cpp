#include "commands/scan.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "commands/handlers.h"
#include "kit/answer_numbers.h"
#include "kit/kit_handle.h"
#include "kit/kit_request.h"
#include "kit/scans.h"
#include "logging/trace_log.h"
#include "logging/whole_records.h"
#include "support/files/checked_file.h"
#include "support/output/result_printer.h"
#include "support/system/write_signals.h"
#include "support/text/console_colors.h"
#include "support/text/number_conversion.h"
#include "support/text/options.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

struct ScanChannel {
    std::mutex mutex;
    CScan* scan = nullptr;  // null before the scan starts and once its wait has ended
};

namespace {

using Clock = std::chrono::steady_clock;
using NoteKind = QXDK_DOCOMMAND_CALLBACK_SCAN_CMD_NUMBER_TYPES;

constexpr int kCancelCommand = 2;
constexpr const char* kInvalidPathOrName = "Invalid input params. Path: \"%s\" ScanID: \"%s\"";

// Channels are never freed: the kit may call with one at any time until it is unloaded, which
// can be after the scan object is gone. Kept reachable so that leak checkers stay quiet.
ScanChannel* newScanChannel() {
    static auto* const channels = new std::vector<std::unique_ptr<ScanChannel>>();
    channels->push_back(std::make_unique<ScanChannel>());
    return channels->back().get();
}

unsigned long secondsOf(Clock::time_point time) {
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// The stop request shared by --cancelscan and a scan's own cancel; its log records carry the
// name "stopScan".
bool requestStop(const std::string& name, const char* failureMessage) {
    if (stopScan(*getKitHandle(), name) != kKitSuccess) {
        TRACE_LOG_AS("stopScan", ERROR, "%s", failureMessage);
        return false;
    }
    return true;
}

// A notification as far as the scan reads it, checked before anything changes.
struct ScanNotification {
    nlohmann::json document;
    std::uint32_t command = 0;
    std::optional<std::uint32_t> current;
    std::optional<std::uint32_t> total;
};

// A number member as the scan reads it; any other JSON type (and a floating value beyond 32
// bits) raises the library's type error.
std::uint32_t readNumber(const nlohmann::json& value) {
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, "a number is required", &value);
    }
    return answerToUnsignedOrThrow<std::uint32_t>(value);
}

// Optional members: absent or null gives nothing.
std::optional<std::uint32_t> readOptionalNumber(const nlohmann::json& document, const char* key) {
    const auto member = document.find(key);
    if (member == document.end() || member->is_null()) {
        return std::nullopt;
    }
    return readNumber(*member);
}

// Raises the library's parse or type error for text that is not JSON, is not an object, or
// has a member the scan reads of the wrong type; "PATH" is read only for the scan log.
ScanNotification readNotification(const char* text, bool readsPath) {
    ScanNotification note;
    note.document = parseKitAnswer(text);
    if (!note.document.is_object()) {
        throw nlohmann::json::type_error::create(306, "a notification is an object",
                                                 &note.document);
    }
    if (const auto member = note.document.find("CMD_NUMBER"); member != note.document.end()) {
        note.command = readNumber(*member);
    }
    if (static_cast<NoteKind>(note.command) == NoteKind::RUNNING) {
        note.current = readOptionalNumber(note.document, "COUNTER_CURRENT");
        note.total = readOptionalNumber(note.document, "TOTAL_ELEMENTS");
    }
    const auto path = note.document.find("PATH");
    if (readsPath && path != note.document.end() && !path->is_null() && !path->is_string()) {
        throw nlohmann::json::type_error::create(302, "\"PATH\" is a string", &*path);
    }
    return note;
}

}  // namespace

bool cancelScan(const std::string& name) {
    return requestStop(name, ("Error stopping service scan with name '" + name + "'").c_str());
}

void processCallbacks(const void* /*sender*/, char* notification, void* context) {
    // The kit's thread calls with its own mask and the kit's actions for SIGPIPE and SIGXFSZ:
    // a progress line, a trace record or a scan-log record written to a reader that left or
    // past the file-size limit must fail as any other write, not end the tool.
    const WriteSignalsHold writeSignalsHeld;
    if (notification == nullptr || context == nullptr) {
        TRACE_LOG(ERROR, "Error receiving callback data");
        return;
    }
    try {
        auto* channel = static_cast<ScanChannel*>(context);
        std::lock_guard<std::mutex> lock(channel->mutex);
        if (channel->scan == nullptr) {
            TRACE_LOG(WARN, "Scan notification after the end of the wait, dropped: %s",
                      notification);
            return;
        }
        channel->scan->onScanProgress(notification);
    } catch (const std::exception& error) {
        // Nothing may leave into the kit's thread.
        TRACE_LOG(ERROR, "Scan notification not handled: %s", error.what());
    } catch (...) {
        TRACE_LOG(ERROR, "Scan notification not handled");
    }
}

CScan::CScan(std::string name, bool showProgress, ScanTiming timing)
    : m_channel(newScanChannel()),
      m_timing(std::move(timing)),
      m_name(std::move(name)),
      m_showProgress(showProgress) {
    // No other thread knows the channel yet.
    m_channel->scan = this;
}

CScan::~CScan() {
    std::lock_guard<std::mutex> lock(m_channel->mutex);
    endWaitLocked();
    if (m_logFd >= 0) {
        ::close(m_logFd);
    }
}

void CScan::endWaitLocked() { m_channel->scan = nullptr; }

void* CScan::callbackContext() const { return m_channel; }

ScanState CScan::state() const {
    std::lock_guard<std::mutex> lock(m_channel->mutex);
    return m_state;
}

ToolStatusCode CScan::launchScan(const std::string& path, int type, const std::string& logFileName,
                                 const nlohmann::json& options, std::int64_t maxTime) {
    TRACE_LOG(DEBUG, "Log scan messages to '%s'", logFileName.c_str());
    // A text that is not UTF-8 cannot be sent in a JSON request.
    if (path.empty() || m_name.empty() || !isValidUtf8(path) || !isValidUtf8(m_name)) {
        TRACE_LOG(ERROR, kInvalidPathOrName, path.c_str(), m_name.c_str());
        printErrorFormat(status::kInvalidParameters, 0, kInvalidPathOrName, path.c_str(),
                         m_name.c_str());
        return status::kInvalidParameters;
    }
    // Opening empties the log: only for a scan that is sent.
    if (!logFileName.empty()) {
        // The name comes from the command line of a tool that may run as root: a link, a
        // FIFO or another user's file there is refused, never written or waited on.
        std::string refusal;
        m_logFd = openCheckedFile(logFileName, CheckedWrite::kTruncate, &refusal);
        m_logName = logFileName;
        if (m_logFd < 0) {
            TRACE_LOG(ERROR, "Error opening file '%s'", logFileName.c_str());
            TRACE_LOG(ERROR, "Scan log %s %s", logFileName.c_str(), refusal.c_str());
            tellRefusedFile("scan log not written", logFileName + " " + refusal);
        }
    }
    const Clock::time_point begin = m_timing.clock();
    const ToolStatusCode code = launchScanInternal(path, type, options, maxTime);
    nlohmann::json document = nlohmann::json::object();
    if (code == status::kSuccess) {
        document["RESULT"] = "OK";
    } else {
        TRACE_LOG(ERROR, "Error launching scan");
        fillErrorJson(code, "Error scanning", 0, document);
    }
    document["PATH"] = path;
    document["DURATION"] =
        std::chrono::duration_cast<std::chrono::seconds>(m_timing.clock() - begin).count();
    printJson(document);
    return code;
}

ToolStatusCode CScan::launchScanInternal(const std::string& path, int type,
                                         const nlohmann::json& options, std::int64_t maxTime) {
    TRACE_LOG(DEBUG, "ENTER with path: \"%s\"", path.c_str());
    int rc = kKitInternalError;
    try {
        rc = doScanEx(*getKitHandle(), static_cast<std::uint32_t>(type), m_name, processCallbacks,
                      m_channel, {path}, options);
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Scan request not sent: %s", error.what());
    }
    std::unique_lock<std::mutex> lock(m_channel->mutex);
    if (rc != kKitSuccess) {
        endWaitLocked();
        TRACE_LOG(ERROR, "Error, response invalid");
        return status::kInternalError;
    }
    TRACE_LOG(DEBUG, "Response OK");
    if (!m_finished) {
        // Only while still 0: a STOPPED or ERROR that came first must not be overwritten.
        if (m_state == kScanNotStarted) {
            m_state = kScanRunning;
        }
        lock.unlock();
        waitForScanComplete(maxTime);
        lock.lock();
    }
    endWaitLocked();
    switch (m_state) {
        case kScanCompleted:
            return status::kSuccess;
        case kScanTimeLimitExceeded:
            return status::kTimeoutError;
        default:
            return status::kUnknownError;
    }
}

void CScan::waitForScanComplete(std::int64_t maxTime) {
    {
        std::lock_guard<std::mutex> lock(m_channel->mutex);
        m_lastCallbackTime = m_timing.clock();
        m_startTime = m_lastCallbackTime;
    }
    for (;;) {
        bool limitReached = false;
        {
            std::lock_guard<std::mutex> lock(m_channel->mutex);
            if (m_finished) {
                return;
            }
            const Clock::time_point now = m_timing.clock();
            const std::chrono::duration<double> running = now - m_startTime;
            ScanState limitState = kScanNotStarted;
            if (now - m_lastCallbackTime > m_timing.silenceLimit) {
                TRACE_LOG(DEBUG,
                          "Cancel scan. Deadlock raised. StartTime: %lu LastCallbackTime: %lu "
                          "CurrentTime: %lu",
                          secondsOf(m_startTime), secondsOf(m_lastCallbackTime), secondsOf(now));
                limitState = kScanError;
            } else if (maxTime != 0 && running.count() > static_cast<double>(maxTime)) {
                TRACE_LOG(DEBUG,
                          "Cancel scan. User max time raised. StartTime: %lu LastCallbackTime: "
                          "%lu CurrentTime: %lu",
                          secondsOf(m_startTime), secondsOf(m_lastCallbackTime), secondsOf(now));
                limitState = kScanTimeLimitExceeded;
            }
            if (limitState != kScanNotStarted) {
                // The outcome is decided: an ending notification that follows the stop
                // request must not turn it into a success.
                m_state = limitState;
                endWaitLocked();
                limitReached = true;
            }
        }
        if (limitReached) {
            processCommand(kCancelCommand);  // never under the lock: it calls the kit
            return;
        }
        std::this_thread::sleep_for(m_timing.pollPeriod);
    }
}

bool CScan::stopCurrentScan() { return requestStop(m_name, "Error stopping service scan"); }

void CScan::processCommand(int command) {
    if (command == kCancelCommand && stopCurrentScan()) {
        std::lock_guard<std::mutex> lock(m_channel->mutex);
        m_finished = true;
    }
}

void CScan::onScanProgress(const char* notification) {
    ScanNotification note;
    try {
        note = readNotification(notification, m_logFd >= 0);
    } catch (const nlohmann::json::exception& error) {
        // Not a sign of life either: nothing of the scan changes.
        TRACE_LOG(ERROR, "Invalid scan notification ignored: %s", error.what());
        return;
    }
    m_lastCallbackTime = m_timing.clock();
    TRACE_LOG(DEBUG, "Json received: %s", dumpJson(note.document, 4).c_str());
    if (m_logFd >= 0) {
        nlohmann::json& path = note.document["PATH"];  // a missing "PATH" is logged as null
        if (!path.is_null()) {
            note.document["PATH_AS_UTF8"] = note.document["PATH"];
        }
        writeLogRecord(dumpJson(note.document, 4));
    }
    switch (static_cast<NoteKind>(note.command)) {
        case NoteKind::STOPPED:
            TRACE_LOG(INFO, "QXDK_DOCOMMAND_CALLBACK_SCAN_CMD_NUMBER_TYPES::STOPPED received");
            m_state = kScanCompleted;
            m_finished = true;
            break;
        case NoteKind::RUNNING:
            TRACE_LOG(INFO, "QXDK_DOCOMMAND_CALLBACK_SCAN_CMD_NUMBER_TYPES::RUNNING received");
            m_current = note.current.value_or(m_current);
            m_total = note.total.value_or(m_total);
            if (m_showProgress) {
                printProgress();
            }
            break;
        case NoteKind::ERROR:
            TRACE_LOG(INFO, "QXDK_DOCOMMAND_CALLBACK_SCAN_CMD_NUMBER_TYPES::ERROR received");
            m_state = kScanError;
            m_finished = true;
            printProgress();
            break;
        default:
            TRACE_LOG(WARN, "NOTICE: Unknown command: %u", note.command);
            break;
    }
}

void CScan::writeLogRecord(const std::string& text) {
    // A part of a record goes at once, before anything that may throw: no later record is
    // ever written after a cut one.
    if (logging::appendWholeRecord(m_logFd, text)) {
        return;
    }
    // A full file system or the file-size limit (ulimit -f): the records that follow would
    // fail alike, or land after a gap nothing in the log shows.
    const int writeError = errno;
    ::close(m_logFd);
    m_logFd = -1;
    const std::string reason = m_logName + " cannot be written: " + std::strerror(writeError);
    TRACE_LOG(ERROR, "Scan log not written whole: %s", reason.c_str());
    tellRefusedFile("scan log not written whole", reason);
}

void CScan::printProgress() {
    if (m_name.empty() || !m_showProgress) {
        return;
    }
    const double percent = m_total == 0 ? 0.0 : m_current * 100.0 / m_total;
    const std::string state = getStateText();
    // %06d shows the counters as the signed numbers they were sent as.
    const auto format = [&](char* text, std::size_t size) {
        return std::snprintf(text, size, "\rScan %s: %06d of %06d (%2.0f%%) %30s %s",
                             m_name.c_str(), static_cast<int>(m_current), static_cast<int>(m_total),
                             percent, state.c_str(), "");
    };
    const int length = format(nullptr, 0);
    if (length < 0) {
        return;
    }
    std::vector<char> line(static_cast<std::size_t>(length) + 1);
    format(line.data(), line.size());
    // Through std::cout, as everything printed, so that a failed write is told at the end.
    std::cout.write(line.data(), length) << (m_finished ? "\n\n" : "\n") << std::flush;
}

std::string CScan::getStateText() const {
    switch (m_state) {
        case kScanNotStarted:
            return colorizeBold(colorizeRed("NOT_STARTED"));
        case kScanRunning:
            return colorizeBold(colorizeGreen("RUNNING"));
        case kScanCompleted:
            return colorizeBold(colorizeGreen("COMPLETED"));
        default:
            return colorizeBold(colorizeRed("ERROR"));
    }
}

namespace {

constexpr const char* kNameOrTypeInvalid =
    "Invalid param. Name or scan type is not correctly defined";

std::optional<ScanType> scanTypeFromText(const char* text) {
    const std::pair<const char*, ScanType> types[] = {
        {"critical", kScanCritical}, {"full", kScanFull}, {"custom", kScanCustom}};
    for (const auto& [word, type] : types) {
        if (text != nullptr && std::string(text) == word) {
            return type;
        }
    }
    return std::nullopt;
}

// The scan options document: null until a member is set. False when an option was refused
// (its error object printed).
bool readScanOptions(const CommandContext& context, nlohmann::json* options) {
    if (context.has("--profile")) {
        int profile = 0;
        const ToolStatusCode code = getOptionInt(context.begin, context.end, "--profile", &profile);
        if (code != status::kSuccess) {
            printError(code, "Error getting profile data", 0);
            return false;
        }
        if (profile < 1 || profile > 19) {
            printError(status::kInvalidParameters,
                       "Invalid input params. The index in --profile is invalid", 0);
            return false;
        }
        (*options)["PROFILE"] = static_cast<unsigned>(profile);
    }
    const std::pair<const char*, const char*> switches[] = {
        {"--scancompressedfiles", "SCAN_COMPRESSED_FILES"},
        {"--scanvirus", "DETECT_VIRUS"},
        {"--scanhackingtools", "DETECT_HACKING_TOOLS"},
        {"--scansuspicious", "DETECT_SUSPICIOUS_FILES"},
        {"--scanpuis", "DETECT_PUIS"},
    };
    for (const auto& [option, member] : switches) {
        if (!context.has(option)) {
            continue;
        }
        bool value = false;
        const ToolStatusCode code = getOptionBool(context.begin, context.end, option, &value);
        if (code != status::kSuccess) {
            printError(code, std::string("Invalid input params in ") + option, 0);
            return false;
        }
        (*options)[member] = value;
    }
    return true;
}

}  // namespace

void runScan(const CommandContext& context) {
    // --type as the last word has no value: refused like an unknown type.
    const char* typeText = context.has("--type") ? context.value("--type") : "custom";
    const char* name = context.value("--name");
    const std::optional<ScanType> type = scanTypeFromText(typeText);
    if (name == nullptr || !type) {
        printError(status::kInvalidParameters, kNameOrTypeInvalid, 0);
        return;
    }
    const char* path = context.value("--path");
    const char* logFileName = context.value("--outputfile");
    if (*type == kScanCustom && path == nullptr) {
        printError(status::kInvalidParameters, "Invalid param. path parameter is required", 0);
        return;
    }
    nlohmann::json options;
    if (!readScanOptions(context, &options)) {
        return;
    }
    CScan scan(name, context.has("--showprogress"));
    // strtol into a 32-bit int: no number means no limit.
    const std::int32_t maxTime =
        narrowWrapping<std::int32_t>(leadingIntegerOrZero(context.value("--maxtime")));
    scan.launchScan(path != nullptr ? path : "", *type, logFileName != nullptr ? logFileName : "",
                    options, maxTime);
}

void runCancelScan(const CommandContext& context) {
    const char* name = context.value("--name");
    if (name == nullptr) {
        return;
    }
    // A name that is not UTF-8 cannot be sent, and so names no scan the agent knows.
    if (!isValidUtf8(name) || !cancelScan(name)) {
        printError(status::kInvalidParameters, "Error cancelling scan", 0);
    }
}

}  // namespace qx
