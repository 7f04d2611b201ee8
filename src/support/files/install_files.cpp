#include "support/files/install_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/files/access_acl.h"
#include "support/files/bounded_file.h"
#include "support/files/checked_file.h"
#include "support/files/safe_walk.h"
#include "support/files/starting_folder.h"

namespace qx {

namespace {

constexpr char kInstallDirKey[] = "INSTALL_DIR=";
constexpr char kDataDirKey[] = "DATA_DIR=";
constexpr char kBuildInfoName[] = "buildinfo.txt";

// Both files are a few lines long; anything near these sizes is not the installer's file.
constexpr std::size_t kDeployConfigMaxBytes = 64 * 1024;
constexpr std::size_t kBuildInfoMaxBytes = 64 * 1024;

// Why a file read for root alone is not root's alone; null when it is. With an access ACL the
// group bits are its mask: the write they show may be a named user's or group's.
const char* notRootsAlone(const FileReadResult& read) {
    if (read.owner != 0) {
        return "is owned by another user";
    }
    if ((read.mode & (S_IWGRP | S_IWOTH)) == 0) {
        return nullptr;
    }
    if ((read.mode & S_IWOTH) == 0 && !read.accessAcl.empty() &&
        aclGrantsWriteToOthers(read.accessAcl, 0)) {
        return "is writable by another user or group through its access ACL";
    }
    return "is writable by its group or others";
}

// The same for a file read for root alone (deploy.conf decides where root writes and which
// library it runs: anyone else who could change it could choose both); false when the file is
// missing, unreadable, beyond maxBytes or not root's alone. A file refused for its owner or mode
// is said once on standard error: the administrator otherwise sees only that the installation
// directory is unknown.
bool findLineStartingWith(const std::string& filePath, const std::string& prefix,
                          std::size_t maxBytes, std::string& line) {
    std::string text;
    std::size_t begin = 0;
    std::size_t end = 0;
    const FileReadResult read = readRegularFile(filePath, maxBytes, text, FileAcl::kRead);
    if (!read.ok()) {
        return false;
    }
    if (const char* refusal = notRootsAlone(read)) {
        static bool told = false;
        if (!told) {
            told = true;
            tellRefusedFile("deploy configuration not used", filePath + " " + refusal);
        }
        return false;
    }
    if (!findLineInText(text, prefix, begin, end)) {
        return false;
    }
    line.assign(text, begin, end - begin);
    return true;
}

// The rest of the first line that begins with key; empty when there is none.
std::string valueOfKey(const std::string& filePath, const std::string& key) {
    std::string line;
    return findLineStartingWith(filePath, key, kDeployConfigMaxBytes, line)
               ? line.substr(key.size())
               : std::string();
}

void appendSlash(std::string& dir) {
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
}

std::string cachedDirectory(std::string& cache, const char* key) {
    if (cache.empty()) {
        cache = readDirectoryFromFile(kDeployConfigPath, key);
    }
    return cache;
}

}  // namespace

bool findLineInText(const std::string& text, const std::string& prefix, std::size_t& begin,
                    std::size_t& end) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        if (lineEnd - start >= prefix.size() && text.compare(start, prefix.size(), prefix) == 0) {
            begin = start;
            end = lineEnd;
            return true;
        }
        start = lineEnd + 1;
    }
    return false;
}

bool readKeyFromFile(const char* filePath, const char* key, unsigned long keyLength, char* buffer,
                     unsigned long size) {
    if (filePath == nullptr || key == nullptr || (buffer == nullptr && size > 0)) {
        return false;
    }
    std::string line;
    if (!findLineStartingWith(filePath, key, kDeployConfigMaxBytes, line)) {
        return false;
    }
    if (size > 0) {
        // Unlike a bare strncpy, a value that fills the buffer is cut one byte short so the
        // text always ends in a zero byte.
        const size_t skip = std::min<size_t>(keyLength, line.size());
        const size_t count = std::min<size_t>(line.size() - skip, size - 1);
        std::memcpy(buffer, line.data() + skip, count);
        std::memset(buffer + count, 0, size - count);
    }
    return true;
}

bool readInstallDir(char* buffer, unsigned size) {
    return readKeyFromFile(kDeployConfigPath, kInstallDirKey, sizeof(kInstallDirKey) - 1, buffer,
                           size);
}

bool readDataDir(char* buffer, unsigned size) {
    return readKeyFromFile(kDeployConfigPath, kDataDirKey, sizeof(kDataDirKey) - 1, buffer, size);
}

std::string readDirectoryFromFile(const std::string& deployConfigPath, const std::string& key) {
    std::vector<char> buffer(kDeployValueMaxSize + 1, '\0');
    if (!readKeyFromFile(deployConfigPath.c_str(), key.c_str(), key.size(), buffer.data(),
                         buffer.size())) {
        return std::string();
    }
    std::string dir(buffer.data());
    appendSlash(dir);
    return dir;
}

std::string getDeployConfigValue(const std::string& name, const std::string& deployConfigPath) {
    const std::string value = valueOfKey(deployConfigPath, name + "=");
    if (value.empty()) {
        if (name == "INSTALL_DIR") {
            return "/opt/torvo-security/endpoint";
        }
        if (name == "DATA_DIR") {
            return "/var/opt/torvo-security/endpoint";
        }
    }
    return value;
}

std::string getInstallDir() {
    static std::string cache;
    return cachedDirectory(cache, kInstallDirKey);
}

std::string getDataDir() {
    static std::string cache;
    return cachedDirectory(cache, kDataDirKey);
}

std::string makeLogDir(const std::string& dataDir) {
    // Absolute even without a data folder: the kit opens the log by this path, maybe after it
    // has changed the working folder.
    const std::string logDir = inStartingFolder(dataDir + "log/");
    // Made in the data folder as walked: a link on the way must not choose where root's
    // folder appears. A failure shows later as a log file that cannot be created.
    const int dataFd = walkToFolder(dataDir.empty() ? "." : dataDir, WalkRule::kWrite);
    if (dataFd >= 0) {
        (void)::mkdirat(dataFd, "log", 0775);
        ::close(dataFd);
    }
    return logDir;
}

std::string getLogDir() { return makeLogDir(getDataDir()); }

std::string toolLogFilePath() { return getLogDir() + "qx-tool-support.log"; }

std::string getWatchdogConfigPath(const std::string& deployConfigPath) {
    std::string dataDir = valueOfKey(deployConfigPath, kDataDirKey);
    // Never a file relative to wherever root started the tool.
    if (dataDir.empty() || dataDir.front() != '/') {
        return std::string();
    }
    appendSlash(dataDir);
    return dataDir + "watchdog/cfgFile.cfg";
}

std::string readBuildInfoValue(const std::string& buildInfoPath, const std::string& key) {
    // Its text reaches the output: read as root reads a file others may have put there (an
    // installation folder with the sticky bit, a relative path without deploy.conf), no device
    // ever opened.
    std::string text;
    std::string refusal;
    const FileReadResult read =
        readCheckedFile(buildInfoPath, WalkRule::kWrite, kBuildInfoMaxBytes, text, &refusal);
    if (read.status == FileReadStatus::kRefused) {
        tellRefusedFile("build information not read", buildInfoPath + " " + refusal);
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!read.ok() || !findLineInText(text, key, begin, end)) {
        return std::string();
    }
    const std::string line = text.substr(begin, end - begin);
    const size_t space = line.rfind(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

std::string getBuildVersion() {
    return readBuildInfoValue(getInstallDir() + kBuildInfoName, "Version:");
}

std::string getBuildChangeset() {
    return readBuildInfoValue(getInstallDir() + kBuildInfoName, "Changeset:");
}

}  // namespace qx
