// The installer's and the tool's own settings files on arbitrary bytes: deploy.conf,
// buildinfo.txt and qx-tools.conf, written into a private folder and read through every
// reader, with the key the readers look for taken from the input too. Nothing may crash, read
// outside its buffers or leak; values must stay within their documented sizes.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/crypto/secret.h"
#include "support/files/install_files.h"
#include "support/files/tool_settings.h"
#include "support/finding.h"
#include "support/private_folder.h"
#include "support/records.h"

using qx::fuzz::check;

// Input: file bytes, 0x1E, an extra key name to look for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = qx::fuzz::takeRecords(data, size, 2);
    const std::string& content = records[0];
    const std::string& extraKey = records[1];
    const std::string path = qx::fuzz::writePrivateFile("file.conf", content);

    for (const char* key : {"INSTALL_DIR", "DATA_DIR", extraKey.c_str()}) {
        const std::string directory = qx::readDirectoryFromFile(path, key);
        check(directory.empty() || directory.back() == '/');
        check(directory.size() <= qx::kDeployValueMaxSize + 1);
        qx::getDeployConfigValue(key, path);
    }
    qx::getWatchdogConfigPath(path);
    for (const char* key : {"Version:", "Changeset:", extraKey.c_str()}) {
        qx::readBuildInfoValue(path, key);
    }

    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    if (qx::readKeyFromFile(path.c_str(), extraKey.c_str(), extraKey.size(), buffer,
                            sizeof buffer)) {
        check(buffer[sizeof buffer - 1] == '\0');
    }
    std::size_t begin = 0;
    std::size_t end = 0;
    if (qx::findLineInText(content, extraKey, begin, end)) {
        check(begin <= end && end <= content.size());
    }

    qx::SecretBytes key;
    std::string error;
    if (qx::readKitCallerKey(path, key, error)) {
        check(key.size() == 32);
    }
    if (qx::readKitDefaultClientKey(path, key, error)) {
        check(key.size() == 32);
    }
    if (qx::readUiConfigKey(path, key, error)) {
        check(key.size() == 16);
    }
    return 0;
}
