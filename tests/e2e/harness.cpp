/*
 * Sets up and runs end-to-end test runs of the product's binaries against a temporary product
 * tree. ProductTree writes the tree's etc, install and data files, records scenarios, bindings,
 * environment and user settings, and must be configured before a run starts. Each run forks a kept
 * child that takes a private mount table, overlays /etc, binds the tree's etc and the planned
 * folders, optionally chroots and drops root, then execs with an environment built from scratch.
 * The parent drains both output pipes, runs an optional companion action, reaps the child under a
 * kill limit and turns every failure into a test failure. Free helpers give paths to built
 * artifacts, fake daemons and zombies under chosen names, and process state read from /proc.
 */
#include "e2e/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "testsupport/loadable_code.h"
#include "testsupport/proc_files.h"
#include "testsupport/spawn.h"

namespace fs = std::filesystem;

namespace qx::test::e2e {

namespace {

// Creates the parent folders, replaces any earlier copy and sets mode 0755, so the copy stays
// runnable and readable after a run drops root.
void copyExecutable(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Child side, between fork and exec: only system calls and prepared buffers.
[[noreturn]] void childFail(int errFd, const char* what) {
    // errno is read before the first write, since a write may change it; every setup failure
    // before exec ends the child with status 127.
    const char* reason = std::strerror(errno);
    for (const char* piece : {"harness: ", what, ": ", reason, "\n"}) {
        (void)!::write(errFd, piece, std::strlen(piece));
    }
    ::_exit(127);
}

// One binding as the child carries it out: an optional overlay that makes the missing folders
// creatable, the folders to create, then the bind itself.
struct BindStep {
    std::string overlayTarget;  // empty: no overlay needed
    std::string overlayOptions;
    std::vector<std::string> folders;  // created in this order
    std::string source;
    std::string target;
    // Applied after the bind by a separate remount, as the child's comment on that step says.
    bool readOnly = false;
};

// Everything the child needs, all built in the parent so that after fork the child only reads it.
struct ChildSetup {
    std::string overlayOptions;
    std::string treeEtc;
    std::vector<BindStep> binds;
    std::string newRoot;                                         // empty: the host's /
    std::vector<std::pair<std::string, std::string>> rootBinds;  // host folder, its place there
    std::string workingDir;
    bool dropRoot = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int stdinFd = -1;          // -1: /dev/null
    bool closeStdout = false;  // the binary starts with descriptor 1 closed
    std::string program;       // what is executed; argv[0] may name another path
    std::vector<std::string> argv;
    std::vector<std::string> envp;
    std::vector<char*> argvPointers;  // filled before fork: the child must not allocate
    std::vector<char*> envpPointers;

    // Must run once argv and envp are final: the pointers refer to the strings' buffers, and
    // changing either vector afterwards could move them. The trailing nullptr ends each array as
    // execve requires.
    void preparePointers() {
        for (auto& arg : argv) {
            argvPointers.push_back(arg.data());
        }
        argvPointers.push_back(nullptr);
        for (auto& entry : envp) {
            envpPointers.push_back(entry.data());
        }
        envpPointers.push_back(nullptr);
    }
};

[[noreturn]] void runChild(const ChildSetup& setup, int outFd, int errFd) {
    // The /dev/null descriptor is opened only when no input descriptor was given.
    const int input = setup.stdinFd >= 0 ? setup.stdinFd : ::open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on descriptors 0 to 2, so these copies survive execve while the
    // O_CLOEXEC pipe ends are closed by it.
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
        childFail(errFd, "redirect");
    }
    // A private copy of the mount table: nothing mounted here is seen by the host.
    if (::unshare(CLONE_NEWNS) != 0) {
        // From here errors go to descriptor 2, which now is the error pipe.
        childFail(2, "unshare(CLONE_NEWNS)");
    }
    // Without making every mount recursively private, later mounts could propagate back through
    // shared mounts to the host despite the new namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        childFail(2, "make / private");
    }
    // /etc/endpoint-security/endpoint may not exist on the host; an overlay lets us create
    // it while every write lands in the tree's upper folder, never in the real /etc.
    if (::mount("overlay", "/etc", "overlay", 0, setup.overlayOptions.c_str()) != 0) {
        childFail(2, "overlay over /etc");
    }
    // EEXIST is accepted so a folder that already exists on the host works too; new folders land
    // in the overlay's upper folder.
    if ((::mkdir("/etc/endpoint-security", 0755) != 0 && errno != EEXIST) ||
        (::mkdir(kProductEtc, 0755) != 0 && errno != EEXIST)) {
        childFail(2, "mkdir /etc/endpoint-security/endpoint");
    }
    // The tree's etc folder hides whatever kProductEtc holds, so the binary reads the tree's
    // deploy.conf and settings.
    if (::mount(setup.treeEtc.c_str(), kProductEtc, nullptr, MS_BIND, nullptr) != 0) {
        childFail(2, "bind the tree's etc/");
    }
    // Steps run in planned order; an overlay, when present, must be mounted before the mkdir calls
    // so the new folders land in its upper folder.
    for (const BindStep& step : setup.binds) {
        if (!step.overlayTarget.empty() && ::mount("overlay", step.overlayTarget.c_str(), "overlay",
                                                   0, step.overlayOptions.c_str()) != 0) {
            childFail(2, "overlay under a bound folder");
        }
        // Folders are listed from the outermost down, so each parent exists before its child is
        // made.
        for (const std::string& folder : step.folders) {
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
                childFail(2, "mkdir under a bound folder");
            }
        }
        if (::mount(step.source.c_str(), step.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            childFail(2, "bind a folder of the tree");
        }
        // A bind takes the read-only flag only through a remount.
        if (step.readOnly && ::mount("none", step.target.c_str(), nullptr,
                                     MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            childFail(2, "remount a bound folder read-only");
        }
    }
    // Done after the /etc overlay and the binds, and recursively, so the new root sees those
    // mounts under its copies of the host's folders.
    for (const auto& [source, target] : setup.rootBinds) {
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            childFail(2, "bind a host folder into the run's root");
        }
    }
    // chroot comes after every mount, since the mounts use host paths.
    if (!setup.newRoot.empty() && ::chroot(setup.newRoot.c_str()) != 0) {
        childFail(2, "chroot");
    }
    // After a chroot, workingDir is read inside the new root; runWith sets it to "/" then.
    if (::chdir(setup.workingDir.c_str()) != 0) {
        childFail(2, "chdir");
    }
    // Supplementary groups and the group go first, since after setuid the process may no longer
    // change them.
    if (setup.dropRoot &&
        (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0 || ::setuid(setup.uid) != 0)) {
        childFail(2, "drop root");
    }
    if (setup.closeStdout) {
        ::close(1);
    }
    ::execve(setup.program.c_str(), setup.argvPointers.data(), setup.envpPointers.data());
    // execve returns only on failure.
    childFail(2, "execve");
}

// Reads both pipes to their end without letting either fill up.
// Reads both pipes to their end into out and err; standard output's is closed once outLimit
// bytes were read from it, as by a reader that leaves early.
void drain(int outFd, int errFd, std::string* out, std::string* err, std::size_t outLimit) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};  // poll skips a negative fd
    std::string* sinks[2] = {out, err};
    // Only standard output is limited; npos leaves standard error unbounded.
    const std::size_t limits[2] = {outLimit, std::string::npos};
    // Counts the pipes still being read; a negative descriptor starts out closed.
    int open = (outFd >= 0) + (errFd >= 0);
    char buffer[65536];
    while (open > 0) {
        // Blocks with no timeout; a signal only restarts the wait, while any other poll error ends
        // the loop.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // Example: with a limit of 100 and 40 bytes read, room is 60. At the limit room is 0,
            // nothing is read and the pipe is closed below, which the writer sees as a gone
            // reader. With npos the subtraction stays huge, so room is the 65536 bytes of the
            // buffer.
            const std::size_t room = std::min(sizeof buffer, limits[i] - sinks[i]->size());
            const ssize_t n = room > 0 ? ::read(fds[i].fd, buffer, room) : 0;
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Compares path components, so /etc/a lies within /etc while /etcx does not; equal paths count as
// within. Neither path is normalized here.
bool isWithin(const fs::path& path, const fs::path& folder) {
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    (void)rest;
    return end == folder.end();
}

// Plans the bindings of one run against the host's folders; `overlays` is where this run's
// overlay folders go. Folders created by an earlier binding's overlay are writable already.
std::vector<BindStep> planBinds(const std::vector<FolderBinding>& bindings,
                                const std::string& overlays) {
    std::vector<BindStep> steps;
    // /etc starts writable because the child always overlays it, so missing folders under /etc
    // need no overlay of their own.
    std::vector<fs::path> writable = {"/etc"};
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        BindStep step;
        step.source = bindings[i].source;
        const fs::path target = fs::path(bindings[i].target).lexically_normal();
        step.target = target.string();
        step.readOnly = bindings[i].readOnly;
        fs::path existing = target;
        std::vector<std::string> missing;
        // Walks up until a folder exists on the host. Example: for /opt/a/b with only /opt
        // present, missing becomes /opt/a then /opt/a/b, and existing is /opt. The walk stops at
        // "/".
        while (!fs::exists(existing) && existing.has_relative_path()) {
            missing.insert(missing.begin(), existing.string());
            existing = existing.parent_path();
        }
        // Planned against the host's folders, not the run's, so a folder an earlier step creates
        // is listed again; the child's mkdir accepts EEXIST.
        const bool covered = std::any_of(writable.begin(), writable.end(),
                                         [&](const fs::path& w) { return isWithin(existing, w); });
        if (!missing.empty() && !covered) {
            // Only "/" exists, and the harness refuses to overlay the whole root.
            if (!existing.has_relative_path()) {
                throw std::runtime_error("bindDirectory: no folder of " + step.target +
                                         " exists below /");
            }
            // Each binding's overlay gets its own upper and work folders, named by the binding's
            // index.
            const std::string folder = overlays + "/bind-" + std::to_string(i);
            fs::create_directories(folder + "/upper");
            fs::create_directories(folder + "/work");
            step.overlayTarget = existing.string();
            step.overlayOptions = "lowerdir=" + step.overlayTarget + ",upperdir=" + folder +
                                  "/upper,workdir=" + folder + "/work";
            // Later bindings below this folder reuse this overlay instead of stacking another.
            writable.push_back(existing);
        }
        step.folders = std::move(missing);
        steps.push_back(std::move(step));
    }
    return steps;
}

// Makes `root` a `/` for runs: root's, mode 0755, with a folder for every folder at the top of
// the host's `/` and the host's links there made again. Returns the folders to bind.
std::vector<std::pair<std::string, std::string>> prepareRoot(const std::string& root) {
    // Needs root: the folder is handed to root and set to 0755, as a / must be for the binary's
    // checks.
    fs::create_directories(root);
    if (::chown(root.c_str(), 0, 0) != 0 || ::chmod(root.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + root + " root's");
    }
    std::vector<std::pair<std::string, std::string>> binds;
    for (const fs::directory_entry& entry : fs::directory_iterator("/")) {
        const fs::path place = fs::path(root) / entry.path().filename();
        // Links are checked first, since is_directory would follow a link to a folder; a link
        // already there from an earlier run is kept.
        if (entry.is_symlink()) {
            if (!fs::is_symlink(place)) {
                fs::create_symlink(fs::read_symlink(entry.path()), place);
            }
        } else if (entry.is_directory()) {
            // Each top-level host folder gets an empty mount point that the child binds over;
            // other entries at the top of / are skipped.
            fs::create_directories(place);
            binds.emplace_back(entry.path().string(), place.string());
        }
    }
    return binds;
}

// "Suite.Test" of the test running now, for messages about a run it made.
std::string runningTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test == nullptr ? std::string("(no test)")
                           : std::string(test->test_suite_name()) + "." + test->name();
}

// The words of a command line, joined by blanks.
std::string commandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    return line;
}

// Starts `path` (already copied under the wanted name) with an empty environment and returns
// once exec succeeded.
pid_t spawnExecuted(const std::string& path, const std::vector<std::string>& args) {
    const pid_t pid = test::spawnExecuted(path, args, SpawnEnvironment::Empty, SpawnStreams::Kept);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + path);
    }
    return pid;
}

}  // namespace

// Empty gives the default library; a name such as "init" gives libqxdk_no_init.so in the sim
// library folder.
std::string simLibraryPath(const std::string& missingEntryPoint) {
    if (missingEntryPoint.empty()) {
        return QX_E2E_SIM_LIBRARY;
    }
    return std::string(QX_E2E_SIM_LIBRARY_DIR) + "/libqxdk_no_" + missingEntryPoint + ".so";
}

// Follows simLibraryPath, and its files sit in the same folder.
std::string tyxCommsLibraryPath(const std::string& missingEntryPoint) {
    if (missingEntryPoint.empty()) {
        return QX_E2E_TYXCOMMS_LIBRARY;
    }
    return std::string(QX_E2E_SIM_LIBRARY_DIR) + "/libtyxcomms_no_" + missingEntryPoint + ".so";
}

std::string splitKitFolder() { return QX_E2E_SPLIT_KIT_DIR; }

std::string selfPathKitPath() { return QX_E2E_SELF_PATH_KIT; }

std::string probePath() { return QX_E2E_PROBE; }

std::string toolPath() { return QX_E2E_TOOL; }

std::string unrestrictedToolPath() { return QX_E2E_UNRESTRICTED_TOOL; }

std::string defaultScenarioPath() { return QX_E2E_DEFAULT_SCENARIO; }

// The folders programToRun treats as the checkout.
std::vector<std::string> checkoutFolders() { return {QX_E2E_SOURCE_DIR, QX_E2E_BUILD_DIR}; }

// Computed once per process, on first call, and cached in a function-local static.
bool checkoutHoldsLoadableCode() {
    static const bool loadable = loadableWhereItIs(QX_E2E_BUILD_DIR);
    return loadable;
}

// Lowercase hex, high nibble first: the byte 0x1f becomes "1f". Returns a one-element answer list
// with rc 0.
nlohmann::json answerBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return nlohmann::json::array({{{"rc", 0}, {"answerHex", hex}}});
}

// 32 hex digits, each from a separate random_device draw reduced modulo 16.
std::string randomHexKey() {
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key += digits[device() % 16];
    }
    return key;
}

// Each tree gets fresh random keys, and its deploy.conf points at the tree's own install and data
// folders; the default simulated kit is installed before any test changes it.
ProductTree::ProductTree()
    : m_callerKey(randomHexKey()),
      m_defaultClientKey(randomHexKey()),
      m_uiConfigKey(randomHexKey()) {
    writeDeployConf("INSTALL_DIR=" + installDir() + "\nDATA_DIR=" + dataDir() + "\n");
    writeSettings("KIT_CALLER_KEY=" + m_callerKey + "\nKIT_DEFAULT_CLIENT_KEY=" +
                  m_defaultClientKey + "\nUI_CONFIG_KEY=" + m_uiConfigKey + "\n");
    writeBuildInfo("Version: 4.2.0.118\nChangeset: build 7f3c2a91\n");
    installKit(simLibraryPath());
    fs::create_directories(dataDir());
}

// Returns the written file's path from m_dir.
std::string ProductTree::write(const std::string& relative, const std::string& content) const {
    return m_dir.write(relative, content);
}

std::string ProductTree::writeData(const std::string& relative, const std::string& content) const {
    return m_dir.write("data/" + relative, content);
}

void ProductTree::writeDeployConf(const std::string& content) const {
    m_dir.write("etc/deploy.conf", content);
}

// Mode 0600 keeps it to its owner; shareWithRunUser later widens it to group read for the run
// user. The chmod result is not checked.
void ProductTree::writeSettings(const std::string& content) const {
    const std::string path = m_dir.write("etc/qx-tools.conf", content);
    ::chmod(path.c_str(), 0600);
}

void ProductTree::writeBuildInfo(const std::string& content) const {
    m_dir.write("install/buildinfo.txt", content);
}

// Replaces any kit installed before, so tests can swap libraries between runs.
void ProductTree::installKit(const std::string& libraryPath) const {
    copyExecutable(libraryPath, installDir() + "/lib/libqxdk.so");
}

// Errors are ignored, so removing an absent kit is harmless.
void ProductTree::removeKit() const {
    std::error_code ignored;
    fs::remove(installDir() + "/lib/libqxdk.so", ignored);
}

void ProductTree::installLibrary(const std::string& libraryPath, const std::string& name) const {
    copyExecutable(libraryPath, installDir() + "/lib/" + name);
}

void ProductTree::installTyxComms(const std::string& libraryPath) const {
    copyExecutable(libraryPath, installDir() + "/lib/libtyxcomms.so");
}

// The scenario file's path reaches runs through m_env, so it lands after the fixed variables.
void ProductTree::setTyxCommsScenario(const nlohmann::json& scenario) {
    setEnv("TYXCOMMS_SIM_SCENARIO", m_dir.write("tyxcomms-scenario.json", scenario.dump(2)));
}

void ProductTree::setScenario(const nlohmann::json& scenario) { setScenarioText(scenario.dump(2)); }

// Replaces any earlier scenario with one request entry: {"requests": [{"match": match, "answers":
// answers}]}.
void ProductTree::answerRequests(const nlohmann::json& match, const nlohmann::json& answers) {
    setScenario({{"requests", {{{"match", match}, {"answers", answers}}}}});
}

// m_hasScenario makes later runs set QXDK_SIM_SCENARIO.
void ProductTree::setScenarioText(const std::string& text) {
    m_dir.write("scenario.json", text);
    m_hasScenario = true;
}

// Only records the binding and creates its source folder in the tree; the mount is planned and
// made per run. A relative target such as "opt/x" is rejected.
void ProductTree::bindDirectory(const std::string& relativeSource,
                                const std::string& absoluteTarget, Access access) {
    if (absoluteTarget.empty() || absoluteTarget[0] != '/') {
        throw std::invalid_argument("bindDirectory: the target must be absolute");
    }
    const std::string source = m_dir.file(relativeSource);
    fs::create_directories(source);
    m_bindings.push_back({source, absoluteTarget, access == Access::ReadOnly});
}

// A later value for the same name replaces an earlier one.
void ProductTree::setEnv(const std::string& name, const std::string& value) { m_env[name] = value; }

// With a root folder, "/var/x" maps to that folder in the tree plus "/var/x", and "/" to the
// folder itself; without one, paths are unchanged.
std::string ProductTree::hostPathOf(const std::string& pathInRun) const {
    if (m_rootFolder.empty()) {
        return pathInRun;
    }
    return m_dir.file(m_rootFolder) + (pathInRun == "/" ? "" : pathInRun);
}

std::string ProductTree::journalText() const { return readFile(journalPath()); }

// Errors are ignored, so clearing a missing journal is harmless.
void ProductTree::clearJournal() const {
    std::error_code ignored;
    fs::remove(journalPath(), ignored);
}

// Only recorded: the child drops root at exec time, and programToRun then runs checkout binaries
// from copies.
void ProductTree::runAsUser(uid_t uid, gid_t gid) {
    m_dropRoot = true;
    m_uid = uid;
    m_gid = gid;
}

// Uses non-fatal checks so every step is tried and each failure is reported.
void ProductTree::shareWithRunUser() const {
    EXPECT_TRUE(m_dropRoot) << "shareWithRunUser needs runAsUser first";
    // The run user must be able to traverse the tree's root.
    EXPECT_EQ(::chmod(root().c_str(), 0755), 0);
    // Read through the user's group, as an administrator may grant one: the tool refuses
    // a settings file others can read.
    const std::string settings = etcDir() + "/qx-tools.conf";
    EXPECT_EQ(::chown(settings.c_str(), 0, m_gid), 0);
    EXPECT_EQ(::chmod(settings.c_str(), 0640), 0);
    // The journal is created if needed and given to the run user, since runs write to the path
    // named by QXDK_SIM_JOURNAL.
    if (!fileExists(journalPath())) {
        writeFile(journalPath(), "");
    }
    EXPECT_EQ(::chown(journalPath().c_str(), m_uid, m_gid), 0);
}

// Parses each line without exceptions; a bad line is reported and still kept as a discarded value,
// so indexes match the file's lines.
std::vector<nlohmann::json> ProductTree::journal() const {
    std::vector<nlohmann::json> lines;
    std::istringstream in(journalText());
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "journal line is not JSON: " << line;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

// Lines without a "call" field compare as the empty string.
std::vector<nlohmann::json> ProductTree::journalCalls(const std::string& call) const {
    std::vector<nlohmann::json> calls;
    for (auto& line : journal()) {
        if (line.value("call", "") == call) {
            calls.push_back(std::move(line));
        }
    }
    return calls;
}

// The default OutputTarget reads output with no limit beyond its defaults.
RunResult ProductTree::run(const std::string& binary, const std::vector<std::string>& args) const {
    return runWith(binary, args, {});
}

RunResult ProductTree::runWithClosedOutput(const std::string& binary,
                                           const std::vector<std::string>& args) const {
    // The read end is closed before the child starts.
    return runWith(binary, args, {OutputTarget::Kind::kReaderGone, ""});
}

RunResult ProductTree::runWithOutputReadUpTo(const std::string& binary,
                                             const std::vector<std::string>& args,
                                             std::size_t bytes) const {
    // Standard output is closed after `bytes` bytes were read.
    return runWith(binary, args, {OutputTarget::Kind::kPipe, "", bytes});
}

RunResult ProductTree::runWithOutputTo(const std::string& binary,
                                       const std::vector<std::string>& args,
                                       const std::string& path) const {
    // The file must exist: runWith opens it without O_CREAT.
    return runWith(binary, args, {OutputTarget::Kind::kFile, path});
}

RunResult ProductTree::runWithoutOutput(const std::string& binary,
                                        const std::vector<std::string>& args) const {
    // The binary starts with descriptor 1 closed.
    return runWith(binary, args, {OutputTarget::Kind::kClosed, ""});
}

RunResult ProductTree::runWith(const std::string& binary, const std::vector<std::string>& args,
                               const OutputTarget& output) const {
    RunResult result;
    // Fresh overlay folders per run: overlayfs wants an empty work folder of its own.
    const std::string overlay = m_dir.file("overlay-" + std::to_string(++m_runs));
    fs::create_directories(overlay + "/upper");
    fs::create_directories(overlay + "/work");

    ChildSetup setup;
    // The host's /etc is the lower layer; writes land in this run's upper folder.
    setup.overlayOptions =
        "lowerdir=/etc,upperdir=" + overlay + "/upper,workdir=" + overlay + "/work";
    setup.treeEtc = etcDir();
    // A planning error ends the run with a failure and a default-constructed result.
    try {
        setup.binds = planBinds(m_bindings, overlay);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return result;
    }
    setup.workingDir = m_workingFolder.empty() ? root() : root() + "/" + m_workingFolder;
    // With a root folder, the run starts at the new root's "/" whatever working folder was set.
    if (!m_rootFolder.empty()) {
        setup.newRoot = m_dir.file(m_rootFolder);
        try {
            setup.rootBinds = prepareRoot(setup.newRoot);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            return result;
        }
        setup.workingDir = "/";
    }
    setup.dropRoot = m_dropRoot;
    setup.uid = m_uid;
    setup.gid = m_gid;
    setup.stdinFd = m_stdinFd;
    setup.closeStdout = output.kind == OutputTarget::Kind::kClosed;
    try {
        // May copy the binary; a copy error becomes a test failure.
        setup.program = programToRun(binary);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "copy of " << binary << ": " << error.what();
        return result;
    }
    // argv[0] names the binary asked for, also when a copy runs: the help text and the
    // process list show the same name wherever the checkout lies.
    setup.argv.push_back(binary);
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());

    // Built from scratch, not inherited: fixed PATH and LANG, the journal path, sanitizer options
    // passed through, the scenario, then m_env last so its values override all others. std::map
    // keeps envp sorted by name.
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"},
        {"LANG", "C"},
        {"QXDK_SIM_JOURNAL", journalPath()},
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env[name] = value;
        }
    }
    if (m_hasScenario) {
        env["QXDK_SIM_SCENARIO"] = scenarioPath();
    }
    for (const auto& [name, value] : m_env) {
        env[name] = value;
    }
    for (const auto& [name, value] : env) {
        setup.envp.push_back(name + "=" + value);
    }
    // Called only after envp is final and before fork, so the child allocates nothing.
    setup.preparePointers();

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the executed binary; it holds only its dup2
    // copies on descriptors 0 to 2.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return result;
    }
    if (output.kind == OutputTarget::Kind::kReaderGone) {
        // Gone before the child starts: its first write meets EPIPE (or SIGPIPE).
        ::close(outPipe[0]);
        outPipe[0] = -1;
    } else if (output.kind == OutputTarget::Kind::kFile) {
        // No O_TRUNC, so output overwrites the existing file from its start.
        const int file = ::open(output.path.c_str(), O_WRONLY | O_CLOEXEC);
        const int openError = errno;
        for (const int fd : {outPipe[0], outPipe[1]}) {
            ::close(fd);
        }
        if (file < 0) {
            ADD_FAILURE() << "open " << output.path << ": " << std::strerror(openError);
            for (const int fd : {errPipe[0], errPipe[1]}) {
                ::close(fd);
            }
            return result;
        }
        // drain reads only standard error then; the file takes the write end's place and is closed
        // with it below.
        outPipe[0] = -1;
        outPipe[1] = file;
    }
    // Under a keeper of its own, so that whatever the run starts ends with it.
    KeptProcess process([&] { runChild(setup, outPipe[1], errPipe[1]); }, m_keeperEnd);
    // errno is saved before the closes below can change it.
    const int startError = errno;
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    const pid_t pid = process.pid();
    if (pid < 0) {
        if (outPipe[0] >= 0) {
            ::close(outPipe[0]);
        }
        ::close(errPipe[0]);
        ADD_FAILURE() << "fork: " << std::strerror(startError);
        return result;
    }
    KillLimit limit(process, m_killLimit, {outPipe[0], errPipe[0]});
    // Joined however this returns, an exception among the ways (a thread destroyed unjoined
    // would end the test process), and before the limit and the keeper go.
    struct JoinOnExit {
        std::thread& thread;
        ~JoinOnExit() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    };
    std::thread companion;
    const JoinOnExit joinCompanion{companion};
    if (m_whileRunning) {
        // The action runs with the child's pid while the parent drains.
        companion = std::thread(m_whileRunning, pid);
    }
    // Returns only once both pipes are closed, by end of data, error or limit.
    drain(outPipe[0], errPipe[0], &result.out, &result.err, output.readLimit);
    if (companion.joinable()) {
        companion.join();  // before the reaping, so the action never meets a reused id
    }
    // Ended but not reaped while the limit may still strike, so that it never meets a reused id.
    const int status = process.waitForEnd();
    limit.disarm();
    // What the run left running, its output closed (a daemon), ends with it.
    process.end();
    if (limit.fired()) {
        result.killed = true;
        ADD_FAILURE() << "kill limit: " << runningTestName() << " ran `" << commandLine(setup.argv)
                      << "` for more than " << std::chrono::duration<double>(m_killLimit).count()
                      << " s; it was killed with every process it started";
    }
    if (process.leftBehind()) {
        ADD_FAILURE() << runningTestName() << ": `" << commandLine(setup.argv)
                      << "` left a process that would not die";
    }
    if (status < 0) {
        ADD_FAILURE() << runningTestName() << ": the status of `" << commandLine(setup.argv)
                      << "` was lost";
    }
    // Only one of exitCode and signal is set, according to how the child ended.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Returns the binary itself when it lies outside the checkout, or when root is kept and the
// checkout's code is loadable where it is. Otherwise runs a copy made once per binary string and
// cached in m_programCopies; the key is the string as given, not normalized.
std::string ProductTree::programToRun(const std::string& binary) const {
    const fs::path original = fs::path(binary).lexically_normal();
    const std::vector<std::string> checkout = checkoutFolders();
    if ((!m_dropRoot && checkoutHoldsLoadableCode()) ||
        std::none_of(checkout.begin(), checkout.end(),
                     [&](const std::string& folder) { return isWithin(original, folder); })) {
        return binary;
    }
    const auto known = m_programCopies.find(binary);
    if (known != m_programCopies.end()) {
        return known->second;
    }
    const auto searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    // Made on first need and set to 0755, so a dropped user can reach the copies.
    if (!m_programs) {
        m_programs = std::make_unique<TempDir>();
        fs::permissions(m_programs->path(), searchable);
    }
    // A folder of its own per program, so that programs of one name never meet. Root's and
    // writable by no one else, as the tool wants the trace module's folder.
    const std::string folder = m_programs->file(std::to_string(m_programCopies.size()));
    fs::create_directory(folder);
    fs::permissions(folder, searchable);
    const std::string copy = folder + "/" + original.filename().string();
    copyExecutable(binary, copy);
    // A trace module next to the original binary is copied beside the copy.
    const fs::path module = original.parent_path() / QX_E2E_TRACE_MODULE_NAME;
    if (fs::exists(module)) {
        copyExecutable(module.string(), folder + "/" + QX_E2E_TRACE_MODULE_NAME);
    }
    m_programCopies[binary] = copy;
    return copy;
}

// A copy of /bin/sleep under the chosen name, so process lists show that name for an hour or until
// destroyed.
FakeDaemon::FakeDaemon(const std::string& folder, const std::string& name)
    : m_path(folder + "/" + name) {
    copyExecutable("/bin/sleep", m_path);
    m_pid = spawnExecuted(m_path, {"3600"});
}

// Killed and reaped so no process or zombie outlives the object.
FakeDaemon::~FakeDaemon() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// A copy of /bin/true under the chosen name; WNOWAIT waits for its exit but leaves it unreaped,
// and the loop retries only on EINTR.
Zombie::Zombie(const std::string& folder, const std::string& name) {
    const std::string path = folder + "/" + name;
    copyExecutable("/bin/true", path);
    m_pid = spawnExecuted(path, {});
    // Wait for the exit without reaping it, so it stays a zombie.
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
}

// Reaping here ends the zombie.
Zombie::~Zombie() {
    if (m_pid > 0) {
        ::waitpid(m_pid, nullptr, 0);
    }
}

namespace {

// Command name and state from /proc/<pid>/stat; false when the process is gone.
bool readStat(pid_t pid, std::string* name, char* state) {
    // A vanished process gives text that does not parse, hence false.
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    StatFields fields;
    if (!parseStatFields(text.data(), text.size(), &fields)) {
        return false;
    }
    name->assign(fields.name, fields.nameLength);
    *state = fields.state;
    return true;
}

}  // namespace

// '?' when the process is gone.
char processState(pid_t pid) {
    std::string name;
    char state = '?';
    return readStat(pid, &name, &state) ? state : '?';
}

// Empty when the process is gone.
std::string processName(pid_t pid) {
    std::string name;
    char state = '?';
    return readStat(pid, &name, &state) ? name : std::string();
}

// Only the soft limit drops to 0; the hard limit stays, so it can be raised again. False when
// either call fails.
bool disableCoreDumps() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = 0;
    return ::setrlimit(RLIMIT_CORE, &limit) == 0;
}

// A command prefix: words appended after it become "$@", and "bash" is $0. set -m runs the command
// as a job in its own process group; if the job still exists after wait returns, it is killed and
// the shell exits with kStoppedJob, otherwise with the job's status.
std::vector<std::string> backgroundJobShell() {
    return {"/bin/bash", "-c",
            "set -m\n\"$@\" &\nwait $!\nstatus=$?\n"
            "if kill -KILL %1 2>/dev/null; then exit " +
                std::to_string(kStoppedJob) + "; fi\nexit $status\n",
            "bash"};
}

}  // namespace qx::test::e2e
