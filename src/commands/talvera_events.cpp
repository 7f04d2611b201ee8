#include "commands/talvera_events.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/event_files.h"
#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/sub_command_gate.h"
#include "kit/diagnostic_logs.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/files/install_files.h"
#include "support/files/line_file.h"
#include "support/files/starting_folder.h"
#include "support/json/json_stream_writer.h"
#include "support/output/result_printer.h"
#include "support/output/standard_output.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// Events with long command lines or call stacks are kept whole up to this length; a longer
// line is skipped with an ERROR record. The reader's buffer grows to it only for such a line.
constexpr std::size_t kMaxEventLineBytes = std::size_t{16} << 20;

struct EventFile {
    std::string name;
    std::string origin;
};

// Closes the folder when the walk ends, however it ends.
class FolderHandle {
  public:
    explicit FolderHandle(DIR* folder) : m_folder(folder) {}
    ~FolderHandle() {
        if (m_folder != nullptr) {
            ::closedir(m_folder);
        }
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    DIR* get() const { return m_folder; }

  private:
    DIR* m_folder;
};

// The entries that name event files, each logged as its naming rules decide, in name order:
// the order in which the whole document prints them.
std::vector<EventFile> listEventFiles(DIR* folder) {
    std::vector<EventFile> files;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            TRACE_LOG(DEBUG, "Eclude path: %s", name.c_str());
            continue;
        }
        EventFileName checked = checkEventFileName(name);
        if (checked.verdict == EventFileVerdict::kNoExtension) {
            TRACE_LOG(WARN, "ERROR: No found file extension in file \"%s\"", name.c_str());
            continue;
        }
        TRACE_LOG(DEBUG, "Extension is: \"%s\" in fileName: \"%s\"", checked.extension.c_str(),
                  name.c_str());
        switch (checked.verdict) {
            case EventFileVerdict::kOtherExtension:
                TRACE_LOG(DEBUG, "The extension not match in file \"%s\"", name.c_str());
                continue;
            case EventFileVerdict::kNoTemplog:
                TRACE_LOG(ERROR,
                          "ERROR: The extension match but the format name is incorrect "
                          "in file \"%s\"",
                          name.c_str());
                continue;
            case EventFileVerdict::kNoOrigin:
                TRACE_LOG(ERROR, "ERROR: The extension match but not found origin in file \"%s\"",
                          name.c_str());
                continue;
            default:
                break;
        }
        TRACE_LOG(DEBUG, "Origin is: \"%s\"", checked.origin.c_str());
        files.push_back({name, std::move(checked.origin)});
    }
    std::sort(files.begin(), files.end(),
              [](const EventFile& a, const EventFile& b) { return a.name < b.name; });
    return files;
}

const char* describeOpenFailure(FileReadStatus status) {
    switch (status) {
        case FileReadStatus::kNotRegular:
            return "not a regular file";
        case FileReadStatus::kMissing:
            return "gone";
        default:
            return "cannot be opened";
    }
}

// Writes the kept events of one file, under its name, once it has one; the document's
// opening brace comes with the first member. False when standard output failed.
bool printEventFile(int folderFd, const std::string& folder, const EventFile& file,
                    EventNamer& namer, JsonStreamWriter& writer, bool& documentOpen) {
    const std::string path = folder + "/" + file.name;
    LineFile lines(kMaxEventLineBytes);
    int errorNumber = 0;
    const FileReadStatus opened = lines.openAt(folderFd, file.name, &errorNumber);
    if (opened != FileReadStatus::kOk) {
        TRACE_LOG(WARN, "Event file \"%s\" skipped: %s%s%s", path.c_str(),
                  describeOpenFailure(opened), errorNumber != 0 ? ": " : "",
                  errorNumber != 0 ? std::strerror(errorNumber) : "");
        return true;
    }
    // Every user may add files to the agent's log folder: only root's files, and those of
    // the folder's owner (a support engineer's own copy), are the agent's events.
    struct stat folderStatus;
    if (lines.owner() != 0 &&
        (::fstat(folderFd, &folderStatus) != 0 || lines.owner() != folderStatus.st_uid)) {
        TRACE_LOG(WARN,
                  "Event file \"%s\" skipped: owned by user %u, neither root nor the "
                  "folder's owner",
                  path.c_str(), static_cast<unsigned>(lines.owner()));
        return true;
    }
    bool fileOpen = false;
    std::size_t lineNumber = 0;
    std::string_view line;
    for (;;) {
        const LineFile::Next next = lines.next(line);
        ++lineNumber;
        if (next == LineFile::Next::kEnd) {
            break;
        }
        if (next == LineFile::Next::kReadFailed) {
            TRACE_LOG(ERROR, "Event file \"%s\" could not be read after line %zu: %s", path.c_str(),
                      lineNumber - 1, std::strerror(errno));
            break;
        }
        if (next == LineFile::Next::kTooLong) {
            TRACE_LOG(ERROR, "Line %zu of event file \"%s\" is longer than 16 MiB: skipped",
                      lineNumber, path.c_str());
            continue;
        }
        const bool kept = namer.name(line, file.origin);
        if (namer.hasFields()) {
            const std::string_view id = namer.eventIdText();
            TRACE_LOG(DEBUG, "The eventId is: \"%.*s\"", static_cast<int>(id.size()), id.data());
        }
        if (namer.eventIdInvalid()) {
            const std::string_view id = namer.eventIdText();
            TRACE_LOG(WARN, "Line %zu of \"%s\": event id \"%.*s\" is not a 32-bit number",
                      lineNumber, path.c_str(), static_cast<int>(id.size()), id.data());
        }
        if (!kept) {
            continue;
        }
        if (!documentOpen) {
            writer.beginObject();
            documentOpen = true;
        }
        if (!fileOpen) {
            writer.key(file.name);
            writer.beginArray();
            fileOpen = true;
        }
        namer.write(writer);
        if (writer.failed()) {
            return false;
        }
    }
    if (fileOpen) {
        writer.end();
    }
    return !writer.failed();
}

// The whole document, streamed file by file; it stops at the first failed write.
void printEventDocument(int folderFd, const std::string& folder,
                        const std::vector<EventFile>& files, const std::string& filterName,
                        const std::string& filterValue) {
    JsonStreamWriter writer(std::cout);
    EventNamer namer(filterName, filterValue);
    bool documentOpen = false;
    for (const EventFile& file : files) {
        if (!printEventFile(folderFd, folder, file, namer, writer, documentOpen)) {
            TRACE_LOG(ERROR, "Standard output failed; the event files are left unread");
            return;
        }
    }
    if (!documentOpen) {
        writer.beginObject();
    }
    writer.end();
    writer.flush();
    std::cout << '\n' << std::flush;
}

}  // namespace

CTalveraEvents::CTalveraEvents() : m_dataDir(getDataDir()) {}

void CTalveraEvents::showInfo(const std::string& filterName, const std::string& filterValue,
                              const std::string& alternatePath) const {
    const std::string folder =
        inStartingFolder(alternatePath.empty() ? m_dataDir + "log" : alternatePath);
    TRACE_LOG(DEBUG, "Path used to load file events: %s", folder.c_str());
    const FolderHandle handle(::opendir(folder.c_str()));
    if (handle.get() == nullptr) {
        const int error = errno;
        TRACE_LOG(ERROR, "Event folder %s cannot be opened: %s", folder.c_str(),
                  std::strerror(error));
        // An empty document would report a folder that cannot be read as one without events.
        printErrorFormat(status::kPathNotFound, 0, "Event folder cannot be opened: %s",
                         folder.c_str());
        return;
    }
    const std::vector<EventFile> files = listEventFiles(handle.get());

    std::cout.flush();
    // A document cut by memory exhaustion (a long line) is told at the end of main, not
    // followed by an error object.
    printDocument(
        [&] { printEventDocument(::dirfd(handle.get()), folder, files, filterName, filterValue); });
}

void switchEventDumpFiles(bool enable) {
    const ToolStatusCode code =
        callKitChecked([&] { return talvreaEventsLogs(*getKitHandle(), enable); });
    if (code != status::kSuccess) {
        TRACE_LOG(ERROR, "Error changing the event dump files: %u", code);
    }
    printActionOutcome(code, enable ? "Error enabling the event dump files"
                                    : "Error disabling the event dump files");
}

namespace {

void runEnableDumpFiles(const CommandContext&) { switchEventDumpFiles(true); }

void runDisableDumpFiles(const CommandContext&) { switchEventDumpFiles(false); }

void runShowAll(const CommandContext& context) {
    const CTalveraEvents events;
    events.showInfo(context.valueText("--filtername"), context.valueText("--filtervalue"),
                    context.valueText("--alternatepath"));
}

const std::vector<SubCommand> kTalveraEventsSubCommands = {
    {"--enabledumpfiles", false, &runEnableDumpFiles},
    {"--disabledumpfiles", false, &runDisableDumpFiles},
    {"--showall", false, &runShowAll},
};

}  // namespace

void runTalveraEvents(const CommandContext& context) {
    runSubCommand(context, "--talveraevents", kTalveraEventsSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
