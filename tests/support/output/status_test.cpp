/*
 * Checks the status-code tables byte for byte: statusCodeName against 27 names indexed by code,
 * convertKitErrorCode on kit codes 0 to 31 and on values past and below them, and kitCodeName,
 * which shares the status names up to 25 and has six of its own after that. Out-of-range and
 * negative inputs go in as uint32 values to show each falls back to a fixed answer.
 */
#include "support/output/status.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(StatusCodeName, EveryCodeHasItsExactName) {
    // Position is the code: entry n is the exact name expected for code n, spelling included.
    const char* const expected[] = {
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
    for (ToolStatusCode code = 0; code < 27; ++code) {
        EXPECT_STREQ(statusCodeName(code), expected[code]) << "code " << code;
    }
}

// The fallback is the same text as code 22's name, so the name alone cannot tell the two cases
// apart.
TEST(StatusCodeName, CodesPastTheTableAreUnknowError) {
    for (ToolStatusCode code : {27u, 28u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(statusCodeName(code), "Unknow_error") << "code " << code;
    }
}

TEST(ConvertKitErrorCode, MapsEveryKitCode) {
    for (std::uint32_t kit = 0; kit <= 25; ++kit) {
        EXPECT_EQ(convertKitErrorCode(kit), kit);
    }
    for (std::uint32_t kit = 26; kit <= 30; ++kit) {
        EXPECT_EQ(convertKitErrorCode(kit), status::kUnknownError) << "kit " << kit;
    }
    // 31 is the only kit code past 25 that maps to a named status.
    EXPECT_EQ(convertKitErrorCode(31), status::kCredentialsExpired);
    for (std::uint32_t kit : {32u, 33u, 255u, 0x7FFFFFFFu}) {
        EXPECT_EQ(convertKitErrorCode(kit), status::kUnknownError) << "kit " << kit;
    }
}

TEST(ConvertKitErrorCode, NegativeKitCodesAreUnknownError) {
    // Kit calls return int; negatives reach the mapping as large unsigned values.
    for (int kit : {-1, -2, -31, INT32_MIN}) {
        // For example, -1 arrives as 0xFFFFFFFF.
        EXPECT_EQ(convertKitErrorCode(static_cast<std::uint32_t>(kit)), status::kUnknownError)
            << "kit " << kit;
    }
}

TEST(KitCodeName, SharesTheStatusNamesUpTo25ThenTheKitsOwn) {
    for (std::uint32_t kit = 0; kit <= 25; ++kit) {
        EXPECT_STREQ(kitCodeName(kit), statusCodeName(kit)) << "kit " << kit;
    }
    const char* const kitOnly[] = {"AlreadyExist",       "InvalidResponse",
                                   "AlreadyInitialized", "AlreadyUninitialized",
                                   "ServerUnavailable",  "CredentialsExpired"};
    for (std::uint32_t kit = 26; kit <= 31; ++kit) {
        // kitOnly is indexed from 26, so kit 31 expects its last entry.
        EXPECT_STREQ(kitCodeName(kit), kitOnly[kit - 26]);
    }
    for (int kit : {32, 1000, -1, INT32_MIN}) {
        EXPECT_STREQ(kitCodeName(static_cast<std::uint32_t>(kit)), "Unknow_error") << "kit " << kit;
    }
}

}  // namespace
}  // namespace qx
