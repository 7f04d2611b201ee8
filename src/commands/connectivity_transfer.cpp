#include "commands/connectivity.h"

#include <cerrno>
#include <cstring>

#include "logging/trace_log.h"
#include "support/files/checked_file.h"
#include "support/files/install_files.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr const char* kCaCertificateFile = "certs/torvo.crt";
// A bundle of every public authority is some 200 KiB: far more is no CA file.
constexpr std::size_t kCaCertificateMaxBytes = 4 * 1024 * 1024;

// The CA file's path, or empty when the data directory is unknown.
std::string caCertificatePath() {
    const std::string dataDir = readDirectoryFromFile(kDeployConfigPath, "DATA_DIR=");
    if (dataDir.empty() || dataDir.front() != '/') {
        // Never a path relative to wherever the tool was started.
        TRACE_LOG(WARN, "No data directory: no CA certificate file\n");
        return std::string();
    }
    return dataDir + kCaCertificateFile;
}

// The CA file read by rule into pem, its path in path; false when there is none to use. The
// transfer trusts whoever's certificate it holds, so a file another user may have put there is
// refused, said, and the test runs as without one.
bool readCaFile(WalkRule rule, std::string& path, std::string& pem) {
    path = caCertificatePath();
    if (path.empty()) {
        return false;
    }
    std::string reason;
    const FileReadResult read = readCheckedFile(path, rule, kCaCertificateMaxBytes, pem, &reason);
    if (read.ok()) {
        return true;
    }
    TRACE_LOG(WARN, "Cannot open cert file %s\n", path.c_str());
    if (read.status != FileReadStatus::kMissing) {
        if (read.status == FileReadStatus::kTooLarge) {
            reason = "is too large";
        } else if (read.status != FileReadStatus::kRefused) {
            reason = std::string("cannot be read: ") + std::strerror(read.errorNumber);
        }
        tellRefusedFile("CA certificate not used", path + " " + reason);
    }
    path.clear();
    return false;
}

}  // namespace

bool readCACertificate(std::string& path, std::string& pem) {
    return readCaFile(WalkRule::kWrite, path, pem);
}

std::string getCACertificatePath() {
    std::string path;
    std::string pem;
    readCaFile(WalkRule::kHandOver, path, pem);
    return path;
}

}  // namespace qx
