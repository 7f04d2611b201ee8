// The kit's initialisation parameter object, its default log name and the proof-of-caller
// token. Pure functions of their inputs, apart from the two that read the clock and host.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"
#include "support/crypto/secret.h"

namespace qx {

struct KitInitSettings {
    bool fileTracing = false;
    bool initializeLog4cplus = false;
    bool consoleTracing = false;
    bool externalTracing = false;
    bool internalTracing = false;
    std::string logPath;  // used as given; the caller fills the default when empty
    TraceAreaMap tracingAreas;
    TraceAreaMap excludedAreas;
    std::string client;
};

// The parameter object with "SECRET" set to the token. The two area members appear only for
// non-empty maps; external and internal tracing need file or console tracing on.
nlohmann::json buildKitInitParameters(const KitInitSettings& settings, const std::string& token);

// The parameter text DoInitialize receives: the object above serialised with indentation 4
// (ill-formed UTF-8 in a path replaced), NUL-terminated. The token is spliced into the final
// buffer, so no growing string ever holds it; empty when the text cannot be built.
SecretBytes serializeKitInitParameters(const KitInitSettings& settings, const SecretBytes& token);

// "./VQ_GUI_" + year, day, month, hour, minute, second ("%d%02d%02d%02d%02d%02d": the day
// comes before the month) + pid + "_" + node + "_" + user + ".log".
std::string formatDefaultKitLogName(const std::tm& localTime, int pid, const std::string& node,
                                    const std::string& user);
// The same for now, this process, uname's node name and USER (or USERNAME).
std::string defaultKitLogName();

// Base64 of the decimal text of `now` (as a signed 32-bit number) enciphered with AES-256 ECB
// under the 32 key bytes, zero-padded. Empty when enciphering fails.
SecretBytes buildCallerToken(const char* key, std::int64_t now);

}  // namespace qx
