#include "support/files/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/files/fd_io.h"

namespace qx {

namespace {

constexpr mode_t kDefaultUmask = 022;
// newFileMode of the two-argument form: the umask decides, read only when a file is new.
constexpr mode_t kModeFromUmask = static_cast<mode_t>(-1);

// The umask without changing it (umask() itself would, briefly, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) {
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    return kDefaultUmask;
}

// The replacement must look like the file it replaces: same owner first (a change of owner
// clears set-id bits), then the same mode.
bool copyOwnerAndMode(int fd, const std::string& path, mode_t newFileMode) {
    struct stat original;
    if (::stat(path.c_str(), &original) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        return ::fchmod(fd, newFileMode == kModeFromUmask ? 0666 & ~currentUmask()
                                                          : newFileMode & 07777) == 0;
    }
    struct stat temporary;
    if (::fstat(fd, &temporary) != 0) {
        return false;
    }
    if ((original.st_uid != temporary.st_uid || original.st_gid != temporary.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        return false;
    }
    return ::fchmod(fd, original.st_mode & 07777) == 0;
}

void syncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // Best effort: the rename is already visible; this only makes it survive a crash.
        (void)::fsync(fd);
        ::close(fd);
    }
}

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 6;

// ".<name>.XXXXXX" with the suffix made of the characters mkstemp uses.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + kSuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return entry.find_first_not_of(kNameCharacters, prefix.size()) == std::string::npos;
}

// Temporaries a killed save left behind. A concurrent save whose temporary is removed here
// fails its rename and reports failure; the file stays whole either way.
void removeLeftovers(const std::string& folder, const std::string& name) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        struct stat info;
        if (isTemporaryOf(entryName, name) && ::lstat((folder + entryName).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            ::unlink((folder + entryName).c_str());
        }
    }
    ::closedir(listing);
}

std::string randomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kNameCharacters - 2);
    std::string suffix;
    for (size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kNameCharacters[pick(generator)];
    }
    return suffix;
}

// Gives the unnamed file open on fd the name temporary; false when it cannot be named.
bool nameUnnamedFile(int fd, std::string& temporary, const std::string& pattern) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = pattern + randomSuffix();
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) ==
                0 ||
            (errno == ENOENT &&
             ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

bool fillAndSync(int fd, const std::string& path, const std::string& bytes, mode_t newFileMode) {
    return writeAllToFd(fd, bytes.data(), bytes.size()) &&
           copyOwnerAndMode(fd, path, newFileMode) && ::fsync(fd) == 0;
}

// The unnamed-file save. 1: done; 0: failed; -1: this file system has no unnamed files.
int writeThroughUnnamedFile(const std::string& path, const std::string& folder,
                            const std::string& pattern, const std::string& bytes,
                            mode_t newFileMode) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : 0;
    }
    std::string temporary;
    bool ok = fillAndSync(fd, path, bytes, newFileMode);
    if (ok && !nameUnnamedFile(fd, temporary, pattern)) {
        ::close(fd);
        return -1;  // linking needs /proc or the right to link by descriptor
    }
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        return 0;
    }
    return 1;
}

bool writeThroughNamedFile(const std::string& path, const std::string& pattern,
                           const std::string& bytes, mode_t newFileMode) {
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.insert(temporary.end(), kSuffixLength, 'X');
    temporary.push_back('\0');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = fillAndSync(fd, path, bytes, newFileMode);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.data());
    }
    return ok;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    return writeFileAtomically(path, bytes, kModeFromUmask);
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return false;
    }
    removeLeftovers(folder, name);
    const std::string pattern = folder + "." + name + ".";
    const int unnamed = writeThroughUnnamedFile(path, folder, pattern, bytes, newFileMode);
    if (unnamed == 0 ||
        (unnamed < 0 && !writeThroughNamedFile(path, pattern, bytes, newFileMode))) {
        return false;
    }
    syncFolder(folder);
    return true;
}

}  // namespace qx
