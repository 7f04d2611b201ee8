// Looking processes up in /proc: the ids of those running under a name, one pass for several
// names, a process's stat file. None of them logs or throws.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/system/proc_stat.h"

namespace qx {

// Selection modes of getProcessPids; any other value selects live and zombie processes.
inline constexpr int kSkipZombies = 0x501;
inline constexpr int kZombiesOnly = 0x502;

inline constexpr const char* kProcRoot = "/proc/";

// Names of the digit-only directories of procRoot (ending in '/'), in listing order.
std::vector<std::string> listProcessIds(const std::string& procRoot = kProcRoot);
// procRoot/<pid>/stat parsed; nullopt when it cannot be read or parsed.
std::optional<ProcStat> readProcStat(const std::string& pid,
                                     const std::string& procRoot = kProcRoot);

// Ids of the processes of that name, joined by single blanks, in /proc listing order.
// A zombie matches by its stat command name; a live process by its first command-line word:
// the word's last path component equals the name, or with substringMatch the word contains it.
std::string getProcessPids(const std::string& name, int mode, bool substringMatch);
std::string getProcessPidsIn(const std::string& procRoot, const std::string& name, int mode,
                             bool substringMatch);
// Whose processes a look-up counts. Any user can start a process under any name, so a look-up
// for the agent's daemons counts only processes whose real and effective user ids are root's.
enum class ProcessOwner { kAnyone, kRoot };
// What one pass over procRoot finds for several names at once.
struct ProcessScan {
    // Per entry of liveNames: getProcessPidsIn(procRoot, name, kSkipZombies, false), of the
    // owner's processes.
    std::vector<std::string> livePids;
    // The stat name of every zombie of the owner's whose stat name is one of zombieNames, one
    // entry per zombie process, in /proc listing order.
    std::vector<std::string> zombies;
};
// Lists procRoot once and reads each process's stat file once, its command line at most once
// and, for kRoot, the status file of a process whose name matched; with kAnyone the results
// equal those of the separate look-ups over the same process table.
ProcessScan scanProcesses(const std::string& procRoot, const std::vector<std::string>& liveNames,
                          const std::vector<std::string>& zombieNames,
                          ProcessOwner owner = ProcessOwner::kAnyone);
// The live processes of root's under that name: scanProcesses for one name, kRoot.
std::string getRootProcessPids(const std::string& name);
std::string getRootProcessPidsIn(const std::string& procRoot, const std::string& name);
// The first id of a process list ("812 1040" gives 812); 0 for an empty list.
long firstProcessId(const std::string& processList);
// The first live process of that name; 0 when there is none.
long getProcessPid(const std::string& name, bool substringMatch);

// What /proc tells of a process group, read without allocating (the restart's process may be
// short of memory): whether a member of the group runs, a zombie counting as ended; and whether
// the process `leader` runs while it still leads its own group (its id not taken since by
// another process). nullopt where /proc cannot tell: not mounted, or another PID namespace's.
std::optional<bool> groupMemberRuns(pid_t group);
std::optional<bool> groupLeaderRuns(pid_t leader);
// The process group of a running process of that session other than its leader, read the same
// way; 0 where none runs, nullopt where /proc cannot tell.
std::optional<pid_t> sessionMemberGroup(pid_t session);

// Where the calling process's argument area lies (what /proc/<pid>/cmdline shows), from
// /proc/self/stat without allocating; false where it cannot be read.
bool ownArgumentArea(unsigned long& start, unsigned long& end);

}  // namespace qx
