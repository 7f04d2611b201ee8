// End-to-end harness: a throwaway product tree (deploy.conf, settings, the stand-in kit,
// data files, scenario, journal) and a runner that executes a binary against it inside a
// private mount namespace, so /etc/endpoint-security/endpoint is the tree's etc/ folder.
#pragma once

#include "testsupport/kept_process.h"
#include "testsupport/kill_limit.h"
#include "testsupport/temp_dir.h"

#include <sys/types.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qx::test::e2e {

// Where the product tree's etc/ folder appears inside the namespace.
inline constexpr const char* kProductEtc = "/etc/endpoint-security/endpoint";

struct RunResult {
    std::string out;      // standard output, byte for byte
    std::string err;      // standard error
    int exitCode = -1;    // exit status; -1 when the process ended by a signal
    int signal = 0;       // the signal that ended it, 0 otherwise
    bool killed = false;  // its kill limit ended it (ProductTree::setKillLimit)
};

// Path of the built stand-in kit, or of the variant lacking `missingEntryPoint`.
std::string simLibraryPath(const std::string& missingEntryPoint = "");
// Path of the stand-in communications library, or of the variant lacking `missingEntryPoint`.
std::string tyxCommsLibraryPath(const std::string& missingEntryPoint = "");
// The stand-in in the shapes agents install it in: the folder of the split kit (libqxdk.so,
// no code of its own, needing libqxdkcore.so beside it through RUNPATH $ORIGIN), and the kit
// that journals {"call": "loaded", "dladdr": path} for the file dladdr names for its code.
std::string splitKitFolder();
std::string selfPathKitPath();
// The kit probe (a minimal kit caller), the shipped qx-tools binary and the test build
// qx-tools-unrestricted (the same code with every command granted).
std::string probePath();
std::string toolPath();
std::string unrestrictedToolPath();
// The healthy agent's table, as the stand-in compiles it in.
std::string defaultScenarioPath();
// The checkout's source and build folders, whose programs a run as another user starts from
// copies (ProductTree::runAsUser).
std::vector<std::string> checkoutFolders();
// Whether the tool would load code from the build folder: every folder above it root's (or
// the user's running the tests) and writable by no one else. When not (a checkout under
// another user's home, say), every run starts the checkout's programs from copies, so that
// the trace module still loads.
bool checkoutHoldsLoadableCode();

// A command line with more words after it.
inline std::vector<std::string> withArgs(std::vector<std::string> args,
                                         const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Scenario answers: `text` as the raw answer, given once with success.
inline nlohmann::json answerText(const std::string& text) {
    return nlohmann::json::array({{{"rc", 0}, {"answer", text}}});
}

// The same for any bytes, also those a JSON string cannot hold (text that is not UTF-8).
nlohmann::json answerBytes(const std::string& bytes);

// 32 random hexadecimal characters, for the test keys of a tree.
std::string randomHexKey();

// A folder of a tree shown at an absolute path inside the runs (ProductTree::bindDirectory).
struct FolderBinding {
    std::string source;  // absolute path in the tree
    std::string target;  // absolute path inside the namespace
    bool readOnly;
};

class ProductTree {
  public:
    // etc/deploy.conf, etc/qx-tools.conf (0600, fresh random keys), install/lib/libqxdk.so
    // (the healthy stand-in), install/buildinfo.txt and an empty data/ folder.
    ProductTree();

    const std::string& root() const { return m_dir.path(); }
    std::string etcDir() const { return m_dir.file("etc"); }
    std::string installDir() const { return m_dir.file("install"); }
    std::string dataDir() const { return m_dir.file("data"); }
    std::string journalPath() const { return m_dir.file("journal.jsonl"); }
    std::string scenarioPath() const { return m_dir.file("scenario.json"); }

    const std::string& callerKey() const { return m_callerKey; }
    const std::string& defaultClientKey() const { return m_defaultClientKey; }
    const std::string& uiConfigKey() const { return m_uiConfigKey; }

    // Replace a file of the tree; paths are relative to root().
    std::string write(const std::string& relative, const std::string& content) const;
    std::string writeData(const std::string& relative, const std::string& content) const;
    void writeDeployConf(const std::string& content) const;
    void writeSettings(const std::string& content) const;  // kept at mode 0600
    void writeBuildInfo(const std::string& content) const;

    // Install a kit library (a copy), or remove it so that loading fails.
    void installKit(const std::string& libraryPath) const;
    void removeKit() const;
    // Install any library file (a copy) as install/lib/<name>: a library the kit needs, say.
    void installLibrary(const std::string& libraryPath, const std::string& name) const;

    // Install a communications library (a copy) as install/lib/libtyxcomms.so; none by default.
    void installTyxComms(const std::string& libraryPath = tyxCommsLibraryPath()) const;
    // Scenario for the stand-in communications library; without one it is healthy.
    void setTyxCommsScenario(const nlohmann::json& scenario);

    // Scenario for the stand-in; without one it is the healthy agent.
    void setScenario(const nlohmann::json& scenario);
    void setScenarioText(const std::string& text);
    // A scenario of one rule: requests matching `match` get `answers` in turn.
    void answerRequests(const nlohmann::json& match, const nlohmann::json& answers);

    // Shows the tree's folder `relativeSource` (created when missing) at the absolute path
    // `absoluteTarget` inside every later run's namespace, for files the product keeps at
    // fixed paths outside its /etc folder. The host never changes: target folders missing on
    // the host are created in an overlay of their deepest existing parent (whose submounts
    // that overlay hides), which may not be "/"; under /etc, in the run's /etc overlay. A
    // read-only binding makes every write under the target fail with EROFS, even for root.
    // Bindings are made in the order given, after the tree's etc/ folder.
    enum class Access { ReadWrite, ReadOnly };
    void bindDirectory(const std::string& relativeSource, const std::string& absoluteTarget,
                       Access access = Access::ReadWrite);

    // Later runs start in the tree's folder `relative` instead of root() (the folder a user
    // ran the tool from, say); "" goes back to root().
    void setWorkingFolder(const std::string& relative) { m_workingFolder = relative; }

    // Later runs see the tree's folder `relative` (made root's, mode 0755) as `/` and start
    // there (a tool started in `/`), so that what they write at the top of `/` lands in the
    // tree, never in the host's `/`. Every folder at the top of the host's `/` is bound there
    // under its own name with everything mounted below it (the tree, the checkout, the run's
    // /etc and bindDirectory's folders appear at their usual paths), and every link there is
    // made again; files at the top are not shown. "" goes back to the host's `/` and
    // setWorkingFolder's folder.
    void setRootFolder(const std::string& relative) { m_rootFolder = relative; }
    // The host's path of a path as runs under setRootFolder see it.
    std::string hostPathOf(const std::string& pathInRun) const;

    // Extra environment for the runs (replacing a variable of the same name).
    void setEnv(const std::string& name, const std::string& value);
    // Standard input of the runs: a descriptor the caller keeps open (a terminal, say);
    // -1, the default, is /dev/null.
    void setStdin(int fd) { m_stdinFd = fd; }

    // Later runs also call `action` on a thread of its own with the started binary's process
    // id while they collect its output (to signal a running tool, say). The run waits for the
    // action before it reaps the process, so the id stays the binary's for the whole action;
    // an action must therefore end by itself once the binary has (see processState).
    void whileRunning(std::function<void(pid_t)> action) { m_whileRunning = std::move(action); }

    // A run still going after this long is killed with every process it started (also those
    // in a session of their own) and fails the test that made it, naming the test and the
    // command line: a hang fails in seconds, not at the test runner's timeout. The default,
    // kDefaultKillLimit, suits every ordinary run; a case that runs longer sets more.
    void setKillLimit(std::chrono::milliseconds limit) { m_killLimit = limit; }

    // How the keeper of later runs ends what they leave running (KeeperEnd); kPretendUndying
    // only for the test of a run that leaves a process that would not die.
    void setKeeperEnd(KeeperEnd end) { m_keeperEnd = end; }

    // Later runs drop root for this user and group (no supplementary groups) just before the
    // binary starts, after the namespace is set up. The tree must be reachable by them. A
    // binary under checkoutFolders() runs as a copy in a folder that user can enter, with a
    // copy of the trace module beside it when the original has one: the checkout may lie in
    // a folder only root can enter.
    void runAsUser(uid_t uid, gid_t gid);
    // Makes the tree usable by that user, as for a local user the product trusts: the tree
    // searchable, the settings file readable by the user's group (still root's, mode 0640) and
    // the stand-in's journal writable. Call after runAsUser and after the last writeSettings.
    void shareWithRunUser() const;

    // Parsed journal lines (all, or those of one call); lines that are not JSON fail the test.
    std::vector<nlohmann::json> journal() const;
    std::vector<nlohmann::json> journalCalls(const std::string& call) const;
    std::string journalText() const;
    void clearJournal() const;

    // Runs `binary` with `args` inside the namespace, working directory root() (or the one
    // setWorkingFolder chose). The environment is minimal: PATH, LANG, the sanitizer options,
    // the stand-in's variables and setEnv's. The binary runs under a keeper of its own
    // (KeptProcess), so every process it starts ends with the run: the run returns once the
    // binary has ended and its output is closed, and kills what still runs then (a daemon).
    RunResult run(const std::string& binary, const std::vector<std::string>& args) const;
    RunResult runTool(const std::vector<std::string>& args) const { return run(toolPath(), args); }
    // The same through qx-tools-unrestricted, for the families the shipped whitelist refuses.
    RunResult runUnrestricted(const std::vector<std::string>& args) const {
        return run(unrestrictedToolPath(), args);
    }
    RunResult runProbe(const std::vector<std::string>& args) const {
        return run(probePath(), args);
    }
    // As run, with standard output a pipe whose reader is gone before the binary starts (a
    // reader that left early); `out` stays empty.
    RunResult runWithClosedOutput(const std::string& binary,
                                  const std::vector<std::string>& args) const;
    // As run, with a reader that takes the first `bytes` of standard output into `out` and
    // then closes its end of the pipe (qx-tools ... | head -c <bytes>).
    RunResult runWithOutputReadUpTo(const std::string& binary, const std::vector<std::string>& args,
                                    std::size_t bytes) const;
    // As run, with standard output the file at `path`, opened for writing (/dev/full, say);
    // `out` stays empty.
    RunResult runWithOutputTo(const std::string& binary, const std::vector<std::string>& args,
                              const std::string& path) const;
    // As run, with standard output closed (qx-tools ... >&-); `out` stays empty.
    RunResult runWithoutOutput(const std::string& binary,
                               const std::vector<std::string>& args) const;

    // What a run executes for `binary`: the binary itself, or its copy when the run is another
    // user's or the checkout lies where the tool would not load code from. A run starts the
    // copy under the binary's own name (argv[0]); a launcher run before the tool (a sandbox,
    // setsid, a shell) is handed this path instead.
    std::string programToRun(const std::string& binary) const;

  private:
    // Where a run's standard output goes: a pipe read into `out` (up to `readLimit` bytes,
    // then the reader leaves); that pipe with its reader gone before the binary starts; the
    // file at `path`; or nowhere, the descriptor closed.
    struct OutputTarget {
        enum class Kind { kPipe, kReaderGone, kFile, kClosed } kind = Kind::kPipe;
        std::string path;
        std::size_t readLimit = std::string::npos;
    };
    RunResult runWith(const std::string& binary, const std::vector<std::string>& args,
                      const OutputTarget& output) const;
    TempDir m_dir;
    std::vector<FolderBinding> m_bindings;
    std::string m_callerKey;
    std::string m_defaultClientKey;
    std::string m_uiConfigKey;
    bool m_hasScenario = false;
    std::map<std::string, std::string> m_env;
    int m_stdinFd = -1;
    std::string m_workingFolder;
    std::string m_rootFolder;
    std::function<void(pid_t)> m_whileRunning;
    std::chrono::milliseconds m_killLimit = kDefaultKillLimit;
    KeeperEnd m_keeperEnd = KeeperEnd::kKillAll;
    mutable int m_runs = 0;
    bool m_dropRoot = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    // Copies of the checkout's programs for runs as another user, made on first use.
    mutable std::unique_ptr<TempDir> m_programs;
    mutable std::map<std::string, std::string> m_programCopies;  // original -> copy
};

// A process under a daemon's name (a copy of /bin/sleep called `name`), killed and reaped
// when the object goes; its /proc entry shows `name` as soon as the constructor returns.
class FakeDaemon {
  public:
    FakeDaemon(const std::string& folder, const std::string& name);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;
    pid_t pid() const { return m_pid; }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    pid_t m_pid = -1;
};

// A real zombie named `name` (a copy of /bin/true that has exited and is not reaped yet);
// reaped when the object goes.
class Zombie {
  public:
    Zombie(const std::string& folder, const std::string& name);
    ~Zombie();
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

// The state letter of /proc/<pid>/stat and the command name, or '?' and "" when unreadable.
char processState(pid_t pid);
std::string processName(pid_t pid);

// Sets this process's core-file limit to 0, inherited by every program it runs afterwards:
// for tests that end the tool by a signal that dumps core (SIGQUIT). False when it failed.
bool disableCoreDumps();

// Words to put before a program so that it runs as `program &` at the prompt of a shell with
// job control: a process group of its own, whose parent (the shell) is of the same session,
// so that a job-control signal stops it (the kernel drops them for a group whose parent is
// outside its session). The shell exits as the job did (128 + the number of a signal that
// ended it), or with kStoppedJob once it has ended a job that stopped. Put setsid first for
// a session of its own (with -c, on standard input's terminal).
std::vector<std::string> backgroundJobShell();
inline constexpr int kStoppedJob = 99;

}  // namespace qx::test::e2e

// The namespace needs root. A run without it fails rather than skips, so a CI run that
// lost its privileges cannot pass with the end-to-end cases unexercised.
#define QX_E2E_REQUIRE_ROOT()                                              \
    do {                                                                   \
        if (::geteuid() != 0) {                                            \
            FAIL() << "end-to-end runs need root for the mount namespace"; \
        }                                                                  \
    } while (0)
