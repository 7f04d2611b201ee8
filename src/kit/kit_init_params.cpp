/*
 * Builds the text the kit's DoInitialize receives and the proof-of-caller token that goes inside
 * it, and names the default log file. initializeKitFromPath first calls buildCallerToken, then
 * serializeKitInitParameters. That function builds the object with an empty "SECRET" and dumps it.
 * It then copies the token into the gap in the final buffer, so the JSON library never holds the
 * token. defaultKitLogName reads the clock, pid, host name and environment and passes them to
 * formatDefaultKitLogName.
 */
#include "kit/kit_init_params.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/crypto/aes_cipher.h"
#include "support/crypto/base64.h"

namespace qx {

nlohmann::json buildKitInitParameters(const KitInitSettings& settings, const std::string& token) {
    // With neither file nor console output, external and internal tracing are sent as false
    // whatever was asked: externalTracing true with both outputs off gives false.
    const bool anyOutput = settings.fileTracing || settings.consoleTracing;
    nlohmann::json parameters = nlohmann::json::object();
    parameters["CLIENT_INITIALIZE_LOG4CPLUS"] = settings.initializeLog4cplus;
    parameters["ACTIVATE_EXTERNAL_TRACING"] = settings.externalTracing && anyOutput;
    parameters["ACTIVATE_INTERNAL_TRACING"] = settings.internalTracing && anyOutput;
    parameters["ACTIVATE_CONSOLE_TRACING"] = settings.consoleTracing;
    parameters["ACTIVATE_FILE_TRACING"] = settings.fileTracing;
    parameters["FILE_TRACING_PATH"] = settings.logPath;
    parameters["CLIENT"] = settings.client;
    if (!settings.tracingAreas.empty()) {
        parameters["TRACING_AREAS"] = settings.tracingAreas;
    }
    if (!settings.excludedAreas.empty()) {
        parameters["TRACING_EXCLUDED_AREAS"] = settings.excludedAreas;
    }
    // serializeKitInitParameters passes "" here, so the dump holds the empty member it searches
    // for.
    parameters["SECRET"] = token;
    return parameters;
}

std::string formatDefaultKitLogName(const std::tm& localTime, int pid, const std::string& node,
                                    const std::string& user) {
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d%d", localTime.tm_year + 1900,
                  localTime.tm_mday, localTime.tm_mon + 1, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec, pid);
    // The pid follows the seconds with no separator, so the name's length varies with the pid.
    return "./VQ_GUI_" + std::string(stamp) + "_" + node + "_" + user + ".log";
}

std::string defaultKitLogName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    struct utsname host {};
    // A failed uname leaves the node empty, giving "…_<stamp><pid>__<user>.log"; a missing USER
    // and USERNAME empties the last part in the same way.
    const std::string node = uname(&host) == 0 ? host.nodename : "";
    const char* user = std::getenv("USER");
    if (user == nullptr) {
        user = std::getenv("USERNAME");
    }
    return formatDefaultKitLogName(local, static_cast<int>(getpid()), node,
                                   user != nullptr ? user : "");
}

SecretBytes serializeKitInitParameters(const KitInitSettings& settings, const SecretBytes& token) {
    const std::string text = buildKitInitParameters(settings, "")
                                 .dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    // A top-level member sits at indentation 4; a string elsewhere cannot hold this sequence
    // unescaped, and the areas' values are numbers.
    const std::string member = "\n    \"SECRET\": \"\"";
    const std::size_t at = text.find(member);
    // An empty result makes initializeKitFromPath record that the parameters could not be built
    // and skip DoInitialize.
    if (at == std::string::npos) {
        return SecretBytes();
    }
    // The member is 17 characters, so a match at 100 gives split 116: bytes 0–115 end with the
    // opening quote, and the closing quote and the rest follow the token.
    const std::size_t split = at + member.size() - 1;  // before the closing quote
    SecretBytes serialized(text.size() + token.size() + 1);
    unsigned char* out = serialized.data();
    std::memcpy(out, text.data(), split);
    std::memcpy(out + split, token.data(), token.size());
    std::memcpy(out + split + token.size(), text.data() + split, text.size() - split);
    return serialized;  // the last byte stays NUL
}

SecretBytes buildCallerToken(const char* key, std::int64_t now) {
    if (key == nullptr) {
        return SecretBytes();
    }
    const std::string digits = std::to_string(static_cast<std::int32_t>(now));
    // Exactly kKitKeyLength bytes are read from key, so the caller must supply 32 bytes.
    const SecretBytes keyBytes(key, kKitKeyLength);
    const std::vector<unsigned char> plain(digits.begin(), digits.end());
    std::vector<unsigned char> cipher;
    if (!encryptBufferWithKey(keyBytes.bytes(), plain, cipher)) {
        return SecretBytes();
    }
    std::string encoded = base64Encode(cipher.data(), static_cast<std::uint32_t>(cipher.size()));
    // Only the returned SecretBytes keeps the token: the cipher bytes and the encoded string are
    // wiped.
    wipeMemory(cipher.data(), cipher.size());
    SecretBytes token(encoded.data(), encoded.size());
    wipeString(encoded);
    return token;
}

}  // namespace qx
