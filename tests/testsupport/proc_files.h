// Reading another process's /proc files without streams or exceptions: the process may end,
// and be reaped, between the open and the read, which then fails (ESRCH); that reads as the
// process gone. The functions taking buffers allocate nothing, so that a forked child of a
// threaded process may call them too. Needs nothing beyond libc.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qx::test {

// Reads the open descriptor to its end into buffer (at most size - 1 bytes, then a NUL); the
// bytes read, or -1 when a read failed. EINTR is retried.
ssize_t readToEnd(int fd, char* buffer, std::size_t size);
// The same for the file at path, opened and closed here; -1 when it cannot be opened either.
ssize_t readSmallFile(const char* path, char* buffer, std::size_t size);

// The fields of /proc/<pid>/stat a look at a process tree needs.
struct StatFields {
    char state = '\0';  // 'R', 'S', 'Z', ...
    pid_t parent = 0;
    // A process whose first thread has ended shows that thread's state, 'Z', for as long as any
    // other thread runs; this counts them all, the ended first thread among them.
    long threads = 0;
    const char* name = nullptr;  // the command name, within the text read, not NUL-terminated
    std::size_t nameLength = 0;
};

// Parses "pid (comm) S ppid ...": the name may hold blanks and parentheses, so it ends at the
// last ')'. False when the text is no such line (a file cut short, say).
bool parseStatFields(const char* text, std::size_t length, StatFields* fields);

// Whether the process the fields describe has ended: a zombie ('Z') or dead ('X') with no
// thread left running. A 'Z' whose first thread alone has ended still runs.
bool statShowsEnded(const StatFields& fields);

// "/proc/<pid>/<file>" (file may be empty for the process's folder) into buffer; false when
// it does not fit.
bool procPath(pid_t pid, const char* file, char* buffer, std::size_t size);

// The names in a folder, one by one, through getdents64 into a buffer of its own, so that no
// allocation is made (opendir's would be).
class FolderNames {
  public:
    // The folder at path, or below the open folder `at` (AT_FDCWD for a path of its own).
    explicit FolderNames(const char* path, int at = AT_FDCWD);
    ~FolderNames();
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    bool opened() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The next name ("." and ".." included), or null at the end or when a read failed.
    const char* next();

  private:
    int m_fd;
    long m_size = 0;
    long m_at = 0;
    alignas(8) char m_buffer[4096];
};

// The process id a name of /proc stands for; 0 when it is not one.
pid_t processIdOf(const char* name);

// The caller's id as the /proc open as `proc` names it ("self"), 0 when it names none. A /proc
// mounted for another PID namespace (the host's, in a namespace made without a /proc of its
// own) gives every process another id than the caller's own calls know.
pid_t idInProc(int proc);

// Sends `signal` to the process whose /proc folder is open as `folder` (its id there `pid`,
// `proc` the /proc it was opened in): to the very process the folder was opened for, never
// another that took its id since, whichever PID namespace that /proc is of. A kernel before
// 5.1 takes no folder (pidfd_send_signal): kill(2) then, only where `proc` is of the caller's
// own namespace. False when the signal was not sent (the process gone).
bool signalThroughFolder(int proc, int folder, pid_t pid, int signal);

// Whether the process has ended: its stat file cannot be read (gone, reaped) or shows it ended
// (statShowsEnded).
bool processEnded(pid_t pid);

}  // namespace qx::test
