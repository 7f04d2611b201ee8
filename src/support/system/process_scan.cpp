#include "support/system/process_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

// /proc opened as a folder, where it is this process's own: its "self" names the id getpid()
// gives. One of another PID namespace (the host's, in a container made without a /proc of its
// own) gives every process another id; -1 then, or where it is not mounted.
int openOwnProc() {
    const int proc = ::open(kProcRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return -1;
    }
    char self[32];
    const ssize_t length = ::readlinkat(proc, "self", self, sizeof self - 1);
    if (length > 0) {
        self[length] = '\0';
        char* end = nullptr;
        if (std::strtol(self, &end, 10) == ::getpid() && *end == '\0') {
            return proc;
        }
    }
    ::close(proc);
    return -1;
}

// A whole stat line: 52 numbers and a name of at most 64 bytes.
constexpr std::size_t kStatLineSize = 2048;

// The stat file `name` below the open folder `at` read into `text`; its length, 0 where it
// cannot be read (the process gone).
std::size_t readStatLine(int at, const char* name, char (&text)[kStatLineSize]) {
    const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(fd, text + have, sizeof text - have);
        if (got > 0 && (have += static_cast<std::size_t>(got)) < sizeof text) {
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    ::close(fd);
    return have;
}

// The figures of <proc>/<pid>/stat; nullopt where the process is gone.
std::optional<ProcStatFigures> readStatFigures(int proc, long pid) {
    char name[32];
    std::snprintf(name, sizeof name, "%ld/stat", pid);
    char text[kStatLineSize];
    return parseProcStatFigures(std::string_view(text, readStatLine(proc, name, text)));
}

// The figures of the first process in /proc that runs and that `matches`; a default (pid 0)
// where none does, nullopt where /proc cannot tell.
template <typename Matches>
std::optional<ProcStatFigures> firstRunning(Matches matches) {
    const int proc = openOwnProc();
    if (proc < 0) {
        return std::nullopt;
    }
    ProcStatFigures found;
    FolderNumbers processes(proc);
    for (long pid = processes.next(); pid >= 0 && found.pid == 0; pid = processes.next()) {
        const std::optional<ProcStatFigures> figures = readStatFigures(proc, pid);
        if (figures && matches(*figures) && !showsEnded(*figures)) {
            found = *figures;
        }
    }
    ::close(proc);
    return found;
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

std::optional<bool> groupMemberRuns(pid_t group) {
    const std::optional<ProcStatFigures> found =
        firstRunning([group](const ProcStatFigures& figures) { return figures.group == group; });
    return found ? std::optional<bool>(found->pid != 0) : std::nullopt;
}

std::optional<pid_t> sessionMemberGroup(pid_t session) {
    const std::optional<ProcStatFigures> found =
        firstRunning([session](const ProcStatFigures& figures) {
            return figures.session == session && figures.pid != session;
        });
    return found ? std::optional<pid_t>(static_cast<pid_t>(found->group)) : std::nullopt;
}

bool ownArgumentArea(unsigned long& start, unsigned long& end) {
    char text[kStatLineSize];
    const std::string_view line(text, readStatLine(AT_FDCWD, "/proc/self/stat", text));
    const std::optional<long long> first = procStatField(line, 48);
    const std::optional<long long> last = procStatField(line, 49);
    if (!first || !last || *first <= 0 || *last <= *first) {
        return false;
    }
    start = static_cast<unsigned long>(*first);
    end = static_cast<unsigned long>(*last);
    return true;
}

std::optional<bool> groupLeaderRuns(pid_t leader) {
    const int proc = openOwnProc();
    if (proc < 0) {
        return std::nullopt;
    }
    const std::optional<ProcStatFigures> figures = readStatFigures(proc, leader);
    ::close(proc);
    return figures && figures->group == leader && !showsEnded(*figures);
}

}  // namespace qx
