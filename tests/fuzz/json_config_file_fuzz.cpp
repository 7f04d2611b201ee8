// The JSON configuration file on arbitrary bytes, read and changed through arbitrary dotted
// paths and keys. Only the JSON library's documented type errors may leave; whatever loads
// must save and load back to the same document.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/files/json_config_file.h"
#include "support/private_folder.h"
#include "support/records.h"

namespace {

template <typename Step>
void tolerateTypeError(Step step) {
    try {
        step();
    } catch (const nlohmann::json::type_error&) {
    }
}

}  // namespace

// Input: file bytes, 0x1E, path, 0x1E, key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = qx::fuzz::takeRecords(data, size, 3);
    const std::string& path = records[1];
    const std::string& key = records[2];
    qx::CJsonConfigFile file;
    if (!file.load(qx::fuzz::writePrivateFile("cfgFile.cfg", records[0]).c_str())) {
        return 0;
    }
    tolerateTypeError([&] { file.getBool(path, key, false); });
    tolerateTypeError([&] { file.getInt(path, key, 0); });
    tolerateTypeError([&] { file.getInt64(path, key, 0); });
    tolerateTypeError([&] { file.getUInt64(path, key, 0); });
    tolerateTypeError([&] { file.getDouble(path, key, 0); });
    qx::hasPath(file.document(), path);
    tolerateTypeError([&] { file.setInt(path, key, 7); });
    tolerateTypeError([&] { file.setString(path, key, "value"); });
    tolerateTypeError([&] { file.erase(path, key); });

    if (file.save()) {
        qx::CJsonConfigFile back;
        if (!back.load(file.path().c_str()) || back.document() != file.document()) {
            __builtin_trap();
        }
    }
    return 0;
}
