// Tool status codes: the numbers and names every printed error object carries,
// and the mapping of a command-kit result code onto them.
#pragma once

#include <cstdint>

namespace qx {

// Unsigned 32-bit; codes above the last named one are valid and named "Unknow_error".
using ToolStatusCode = std::uint32_t;

namespace status {
inline constexpr ToolStatusCode kSuccess = 0;
inline constexpr ToolStatusCode kUnknownError = 1;
inline constexpr ToolStatusCode kDllNotLoaded = 2;
inline constexpr ToolStatusCode kNotEnoughMemory = 3;
inline constexpr ToolStatusCode kInvalidParameters = 4;
inline constexpr ToolStatusCode kElementNotFound = 5;
inline constexpr ToolStatusCode kUninitializedApiCall = 6;
inline constexpr ToolStatusCode kInsufficientPrivileges = 7;
inline constexpr ToolStatusCode kAccessDenied = 8;
inline constexpr ToolStatusCode kConfigExclussion = 9;
inline constexpr ToolStatusCode kPathNotFound = 10;
inline constexpr ToolStatusCode kNotEnoughDiskSize = 11;
inline constexpr ToolStatusCode kInvalidState = 12;
inline constexpr ToolStatusCode kMismatch = 13;
inline constexpr ToolStatusCode kInsufficientBuffer = 14;
inline constexpr ToolStatusCode kDeprecated = 15;
inline constexpr ToolStatusCode kInCompletedOperation = 16;
inline constexpr ToolStatusCode kConnectionError = 17;
inline constexpr ToolStatusCode kInternalError = 18;
inline constexpr ToolStatusCode kNotImplemented = 19;
inline constexpr ToolStatusCode kParsingError = 20;
inline constexpr ToolStatusCode kApplicationPolicy = 21;
inline constexpr ToolStatusCode kUnknowError = 22;
inline constexpr ToolStatusCode kReadConfigError = 23;
inline constexpr ToolStatusCode kWriteConfigError = 24;
inline constexpr ToolStatusCode kTimeoutError = 25;
inline constexpr ToolStatusCode kCredentialsExpired = 26;
}  // namespace status

// Name written as "ErrorCodeAsString"; static storage, never null.
const char* statusCodeName(ToolStatusCode code);

// Kit codes 0..25 keep their number, 31 becomes CredentialsExpired, anything else
// (negative codes arrive here as large unsigned values) becomes UnknownError.
ToolStatusCode convertKitErrorCode(std::uint32_t kitCode);

// The kit's own name of a kit result code, for logs: 0..25 as the tool status names, 26..31
// the kit-only names, anything else (negatives as large unsigned values) "Unknow_error".
const char* kitCodeName(std::uint32_t kitCode);

}  // namespace qx
