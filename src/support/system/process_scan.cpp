#include "support/system/process_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "support/system/system_internal.h"
#include "support/text/string_utils.h"

namespace qx {

namespace {

constexpr size_t kMaxCommandWord = 4095;

bool isProcessDirectory(const std::string& procRoot, const dirent& entry) {
    if (entry.d_name[0] == '\0' || !isNumber(entry.d_name)) {
        return false;
    }
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    // Some file systems do not fill d_type; /proc always does.
    struct stat st;
    return ::lstat((procRoot + entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first word of a cmdline file: leading white space skipped, then up to the first NUL
// (the argument separator) or white space, at most 4095 bytes. nullopt when unreadable.
std::optional<std::string> readFirstCommandWord(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string word;
    int c;
    while ((c = std::getc(file)) != EOF && std::isspace(c) != 0) {
    }
    while (c != EOF && c != '\0' && std::isspace(c) == 0 && word.size() < kMaxCommandWord) {
        word.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    std::fclose(file);
    return word;
}

bool commandWordMatches(const std::string& word, const std::string& name, bool substringMatch) {
    if (substringMatch) {
        return word.find(name) != std::string::npos;
    }
    const size_t slash = word.rfind('/');
    return (slash == std::string::npos ? word : word.substr(slash + 1)) == name;
}

// The "Uid:" line of procDir/status (real, effective, saved and file-system ids) gives 0 as
// the real and the effective id. A zombie keeps the line.
bool runsAsRoot(const std::string& procDir) {
    std::string status;
    if (!readSmallFile(procDir + "/status", status)) {
        return false;
    }
    const std::size_t line = status.find("\nUid:");
    if (line == std::string::npos) {
        return false;
    }
    unsigned long realId = 1;
    unsigned long effectiveId = 1;
    return std::sscanf(status.c_str() + line + 5, "%lu %lu", &realId, &effectiveId) == 2 &&
           realId == 0 && effectiveId == 0;
}

void appendId(std::string& list, const std::string& id) {
    if (!list.empty()) {
        list.push_back(' ');
    }
    list += id;
}

}  // namespace

// Reads a small file whole; false when it cannot be opened.
bool readSmallFile(const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    char buffer[1024];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.append(buffer, count);
    }
    std::fclose(file);
    return true;
}

std::vector<std::string> listProcessIds(const std::string& procRoot) {
    std::vector<std::string> ids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (isProcessDirectory(procRoot, *entry)) {
            ids.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return ids;
}

std::optional<ProcStat> readProcStat(const std::string& pid, const std::string& procRoot) {
    std::string text;
    if (!readSmallFile(procRoot + pid + "/stat", text)) {
        return std::nullopt;
    }
    return parseProcStat(text);
}

std::string getProcessPids(const std::string& name, int mode, bool substringMatch) {
    return getProcessPidsIn(kProcRoot, name, mode, substringMatch);
}

std::string getProcessPidsIn(const std::string& procRoot, const std::string& name, int mode,
                             bool substringMatch) {
    std::string result;
    for (const std::string& pid : listProcessIds(procRoot)) {
        const std::string dir = procRoot + pid;
        std::string statText;
        // An unreadable stat file leaves the state unknown and the command line decides.
        if (readSmallFile(dir + "/stat", statText)) {
            const std::optional<ProcStat> stat = parseProcStat(statText);
            if (stat && stat->state == 'Z') {
                // A zombie has no command line left: its stat name is all there is.
                if (mode != kSkipZombies && stat->name == name) {
                    appendId(result, pid);
                }
                continue;
            }
            if (mode == kZombiesOnly) {
                continue;
            }
        }
        const std::optional<std::string> word = readFirstCommandWord(dir + "/cmdline");
        if (word && commandWordMatches(*word, name, substringMatch)) {
            appendId(result, pid);
        }
    }
    return result;
}

ProcessScan scanProcesses(const std::string& procRoot, const std::vector<std::string>& liveNames,
                          const std::vector<std::string>& zombieNames, ProcessOwner owner) {
    ProcessScan scan;
    scan.livePids.resize(liveNames.size());
    // Only a process that matched a name has its owner read.
    const auto ownerCounts = [&](const std::string& dir) {
        return owner == ProcessOwner::kAnyone || runsAsRoot(dir);
    };
    for (const std::string& pid : listProcessIds(procRoot)) {
        const std::string dir = procRoot + pid;
        std::string statText;
        // As in getProcessPidsIn: an unreadable or unparsable stat file leaves the state
        // unknown and the command line decides; only a parsed 'Z' makes a zombie.
        if (readSmallFile(dir + "/stat", statText)) {
            const std::optional<ProcStat> stat = parseProcStat(statText);
            if (stat && stat->state == 'Z') {
                for (const std::string& name : zombieNames) {
                    if (stat->name == name) {
                        if (ownerCounts(dir)) {
                            scan.zombies.push_back(name);
                        }
                        break;
                    }
                }
                continue;
            }
        }
        if (liveNames.empty()) {
            continue;
        }
        const std::optional<std::string> word = readFirstCommandWord(dir + "/cmdline");
        if (!word) {
            continue;
        }
        std::optional<bool> counts;
        for (std::size_t i = 0; i < liveNames.size(); ++i) {
            if (commandWordMatches(*word, liveNames[i], false)) {
                if (!counts) {
                    counts = ownerCounts(dir);
                }
                if (*counts) {
                    appendId(scan.livePids[i], pid);
                }
            }
        }
    }
    return scan;
}

std::string getRootProcessPids(const std::string& name) {
    return getRootProcessPidsIn(kProcRoot, name);
}

std::string getRootProcessPidsIn(const std::string& procRoot, const std::string& name) {
    return scanProcesses(procRoot, {name}, {}, ProcessOwner::kRoot).livePids.front();
}

long firstProcessId(const std::string& processList) {
    return std::strtol(processList.c_str(), nullptr, 10);
}

long getProcessPid(const std::string& name, bool substringMatch) {
    return firstProcessId(getProcessPids(name, kSkipZombies, substringMatch));
}

}  // namespace qx
