#include "commands/connectivity.h"

#include "logging/trace_log.h"
#include "support/files/file_helpers.h"
#include "support/files/install_files.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {
constexpr const char* kCaCertificateFile = "certs/torvo.crt";
}  // namespace

std::string getCACertificatePath() {
    const std::string dataDir = readDirectoryFromFile(kDeployConfigPath, "DATA_DIR=");
    if (dataDir.empty() || dataDir.front() != '/') {
        // Never a path relative to wherever the tool was started.
        TRACE_LOG(WARN, "No data directory: no CA certificate file\n");
        return std::string();
    }
    const std::string path = dataDir + kCaCertificateFile;
    if (!isReadableRegularFile(path)) {
        TRACE_LOG(WARN, "Cannot open cert file %s\n", path.c_str());
        return std::string();
    }
    return path;
}

}  // namespace qx
