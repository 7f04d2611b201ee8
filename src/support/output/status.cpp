/*
 * Names tool status codes and translates command-kit result codes into them, all by indexing
 * constant tables behind bounds checks. statusCodeName indexes the tool names directly.
 * convertKitErrorCode goes through a kit-to-tool table. kitCodeName uses the tool names below the
 * first kit-only code and a separate kit-only table from there up. Any out-of-range code falls
 * back to the "Unknow_error" name or to UnknownError, so none of the three reads past a table.
 */
#include "support/output/status.h"

#include <cstdint>

namespace qx {

namespace {

constexpr const char* kStatusNames[] = {
    "Success",
    "UnknownError",
    "DllNotLoaded",
    "NotEnoughMemory",
    "InvalidParameters",
    "ElementNotFound",
    "UninitializedApiCall",
    "InsufficientPrivileges",
    "AccessDenied",
    "ConfigExclussion",
    "PathNotFound",
    "NotEnoughDiskSize",
    "InvalidState",
    "Mismatch",
    "InsufficientBuffer",
    "Deprecated",
    "InCompletedOperation",
    "ConnectionError",
    "InternalError",
    "NotImplemented",
    "ParsingError",
    "ApplicationPolicy",
    "Unknow_error",
    "ReadConfigError",
    "WriteConfigError",
    "TimeoutError",
    "CredentialsExpired",
};
constexpr std::uint32_t kStatusNameCount = sizeof(kStatusNames) / sizeof(kStatusNames[0]);
// Adding a status constant without its name here, or a name without its constant, stops the build.
static_assert(kStatusNameCount == status::kCredentialsExpired + 1);

// Kit result codes 0..31; the two numberings agree up to 25, the kit-only codes
// 26..30 (AlreadyExist ... ServerUnavailable) have no tool equivalent.
constexpr std::int8_t kKitToToolStatus[] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 1,  1,  1,  1,  1,  26,
};
constexpr std::uint32_t kKitCodeCount = sizeof(kKitToToolStatus);
static_assert(kKitCodeCount == 32);

constexpr std::uint32_t kFirstKitOnlyCode = 26;
constexpr const char* kKitOnlyNames[] = {
    "AlreadyExist",         "InvalidResponse",   "AlreadyInitialized",
    "AlreadyUninitialized", "ServerUnavailable", "CredentialsExpired",
};
static_assert(kFirstKitOnlyCode + sizeof(kKitOnlyNames) / sizeof(kKitOnlyNames[0]) ==
              kKitCodeCount);

}  // namespace

const char* statusCodeName(ToolStatusCode code) {
    if (code >= kStatusNameCount) {
        return kStatusNames[status::kUnknowError];
    }
    return kStatusNames[code];
}

ToolStatusCode convertKitErrorCode(std::uint32_t kitCode) {
    if (kitCode >= kKitCodeCount) {
        return status::kUnknownError;
    }
    // Example: kit code 28 reads entry 1, which is UnknownError; kit code 31 reads entry 26, which
    // is CredentialsExpired.
    return static_cast<ToolStatusCode>(kKitToToolStatus[kitCode]);
}

const char* kitCodeName(std::uint32_t kitCode) {
    if (kitCode < kFirstKitOnlyCode) {
        return statusCodeName(kitCode);
    }
    if (kitCode >= kKitCodeCount) {
        return kStatusNames[status::kUnknowError];
    }
    // Example: kit code 28 gives kKitOnlyNames[2], "AlreadyInitialized".
    return kKitOnlyNames[kitCode - kFirstKitOnlyCode];
}

}  // namespace qx
