/*
 * Hands new signature files to the agent. update lists one folder and keeps the regular files
 * whose lowercased names end in sig or bsd. It checks each again by its name relative to the open
 * folder and types it from the words in its name. updateSFs then sends each file to the agent and
 * prints one JSON object keyed by path. Nothing is printed when the folder cannot be opened or
 * holds no such file.
 */
#include "commands/updates.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/option_values.h"
#include "kit/kit_handle.h"
#include "kit/updates.h"
#include "logging/trace_log.h"
#include "support/files/starting_folder.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/string_utils.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

const std::string kFileUpdated = "FileUpdated";
const std::string kSignaturesUpdate = "SignaturesUpdate";
const std::string kUpdate = "Update";

constexpr const char* kMissingPath =
    "Invalid param. It must be include the path of the new signature files";

// One row of the table that maps a word found in a lowercased file name to the type sent with that
// file.
struct SigFileWord {
    const char* word;
    SigFileType type;
};

// Order matters: the first row whose word occurs wins ("mvpe.sig" is kPe, "dcrcpe" beats
// "dcrc" and "pe").
constexpr SigFileWord kSigFileWords[] = {
    {"dcrcpe", SigFileType::kDcrcPe},
    {"dcrc", SigFileType::kDcrc},
    {"pe", SigFileType::kPe},
    {"f2kpd", SigFileType::kF2kPd},
    {"f2k", SigFileType::kF2k},
    {"mv", SigFileType::kMv},
    {"dlp", SigFileType::kDlp},
    {"string", SigFileType::kString},
    {"macro", SigFileType::kMacro},
    {"cookies", SigFileType::kCookies},
    {"plug", SigFileType::kPlug},
    {"djid", SigFileType::kDjid},
    {"storeps", SigFileType::kStorePs},
    {"storegw", SigFileType::kStoreGw},
    {"ruleskre", SigFileType::kRulesKre},
    {"firmdig", SigFileType::kFirmDig},
    {"exeid", SigFileType::kExeId},
    {"evt64", SigFileType::kEvt64},
    {"evt", SigFileType::kEvt},
};

// Only the last three bytes are compared, so no dot is needed: "x.sig" and "xsig" both pass. Names
// shorter than three bytes are refused.
bool hasSigFileExtension(const std::string& lowerName) {
    if (lowerName.size() < 3) {
        return false;
    }
    const std::string extension = lowerName.substr(lowerName.size() - 3);
    return extension == "sig" || extension == "bsd";
}

// Adds a slash only when the folder lacks a trailing one: "/a" and "/a/" with "b.sig" both give
// "/a/b.sig", and an empty folder gives "/b.sig".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + '/' + name;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Plain substring search in table order. A name holding none of the words gives kNone, and such a
// file is still recorded and sent with that type.
SigFileType sigFileTypeOf(const std::string& lowerName) {
    for (const SigFileWord& row : kSigFileWords) {
        if (lowerName.find(row.word) != std::string::npos) {
            return row.type;
        }
    }
    return SigFileType::kNone;
}

// The listing's d_type is used whenever the file system fills it in, so links, folders and the
// rest are refused at once. Only DT_UNKNOWN costs an fstatat, which does not follow links.
bool isSigFileEntry(int folderFd, const std::string& name, unsigned char listedType) {
    if (!hasSigFileExtension(toLowerAscii(name))) {
        return false;
    }
    if (listedType != DT_UNKNOWN) {
        return listedType == DT_REG;
    }
    struct stat status {};
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

// Fills record only when it returns true: the path is the folder joined to name, and the type
// comes from the lowercased name.
bool getSigFileNameInfo(int folderFd, const std::string& folder, const std::string& name,
                        SigFileInfo& record) {
    const std::string fullPath = joinPath(folder, name);
    // The agent's requests are JSON text: a path that is not UTF-8 cannot be sent.
    if (!isValidUtf8(fullPath)) {
        TRACE_LOG(ERROR, "Path '%s' is not valid UTF-8. Skipped", fullPath.c_str());
        return false;
    }
    // Relative to the folder already listed and without following links: a link swapped in
    // after the listing must not make the agent, which installs as root, read its target.
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        TRACE_LOG(ERROR, "Error '%s' calling to stat(). FullPath: '%s'", std::strerror(errno),
                  fullPath.c_str());
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        TRACE_LOG(ERROR, "The inode %d is not expected.", static_cast<int>(status.st_mode));
        return false;
    }
    record.path = fullPath;
    record.type = sigFileTypeOf(toLowerAscii(name));
    return true;
}

// Files go to the agent one at a time, each stamped with the current time in seconds. A failure is
// written into that file's entry and the remaining files are still sent. Results are keyed by
// path, so two records with the same path share one entry.
void updateSFs(const std::vector<SigFileInfo>& records) {
    nlohmann::json result;
    for (const SigFileInfo& record : records) {
        const auto now = static_cast<std::uint64_t>(std::time(nullptr));
        const int rc = updateSigFile(*getKitHandle(), record.path,
                                     static_cast<std::uint64_t>(record.type), now);
        nlohmann::json& entry = result[record.path];
        if (rc == 0) {
            entry[kUpdate] = kSignaturesUpdate;
            entry["RESULT"] = "OK";
        } else {
            TRACE_LOG(ERROR, "Error %s updating file '%s'",
                      kitCodeName(static_cast<std::uint32_t>(rc)), record.path.c_str());
            fillErrorJson(status::kUnknowError, "Error updating sigfile", 0, entry);
        }
        entry[kFileUpdated] = record.path;
    }
    printJson(result);
}

// When the folder cannot be opened, or no file qualifies, only trace records are left and nothing
// is printed.
void update(const std::string& folder) {
    TRACE_LOG(DEBUG, "ENTER with '%s'", folder.c_str());
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        TRACE_LOG(ERROR, "Error: %s. Cannot open directory", std::strerror(errno));
        return;
    }
    const int folderFd = ::dirfd(dir.get());
    std::vector<SigFileInfo> records;
    int lastError = 0;
    for (;;) {
        // readdir returns null both at the end and on failure. errno is cleared first so the
        // traced error tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            lastError = errno;
            break;
        }
        const std::string name = entry->d_name;
        TRACE_LOG(DEBUG, "Read file '%s'", name.c_str());
        if (!isSigFileEntry(folderFd, name, entry->d_type)) {
            TRACE_LOG(DEBUG, "Excluded file '%s'", name.c_str());
            continue;
        }
        SigFileInfo record;
        if (!getSigFileNameInfo(folderFd, folder, name, record)) {
            TRACE_LOG(ERROR, "Error getting sigfile info");
            continue;
        }
        TRACE_LOG(DEBUG, "Add to update: '%s' and path: '%s'", toLowerAscii(name).c_str(),
                  folder.c_str());
        records.push_back(std::move(record));
    }
    TRACE_LOG(DEBUG, "Close dir. Last error: %s", std::strerror(lastError));
    if (records.empty()) {
        TRACE_LOG(WARN, "No files to update");
        return;
    }
    updateSFs(records);
}

void runUpdate(const CommandContext& context) {
    const char* folder = nullptr;
    // Both message arguments carry kMissingPath, so either way of failing reports the same text.
    if (!readRequiredValue(context, "--path", kMissingPath, kMissingPath, &folder)) {
        return;
    }
    // The files' paths go to the agent, which knows nothing of our working folder.
    update(inStartingFolder(folder));
}

}  // namespace qx
