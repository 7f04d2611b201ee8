// Expansion of "$(path)" and "$CONFILE(KEY)" references and the watchdog services' launch
// environment on an arbitrary document, text and deploy.conf. Only the JSON library's type
// errors may leave; expansion must end (cycles included) and stay within its limits.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/files/config_expansion.h"
#include "support/json/json_parse.h"
#include "support/private_folder.h"
#include "support/records.h"

// Input: document JSON, 0x1E, text, 0x1E, deploy.conf bytes, 0x1E, process text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = qx::fuzz::takeRecords(data, size, 4);
    nlohmann::json document;
    try {
        document = qx::parseJsonLimited(records[0], qx::JsonTail::kIgnored);
    } catch (const nlohmann::json::exception&) {
        return -1;
    }
    const std::string deployConfig = qx::fuzz::writePrivateFile("deploy.conf", records[2]);
    const std::string& processText = records[3];
    try {
        const std::string expanded = qx::expandVariables(document, records[1], deployConfig);
        if (expanded.size() > qx::kMaxExpandedLength && expanded.size() > records[1].size()) {
            __builtin_trap();
        }
        qx::getExpandedString(document, records[1], processText, "default");
        qx::getStringByPath(document, records[1], "default");
        std::map<std::string, std::string> environment;
        qx::getServiceEnvironment(document, processText, environment);
        qx::getServiceEnvironmentValue(document, processText, records[1], "default");
        qx::setServiceEnvironmentValue(document, processText, records[1], "value");
        std::string text = records[1];
        qx::replaceAll(text, processText, records[0]);
    } catch (const nlohmann::json::type_error&) {
    }
    return 0;
}
