// The one place that serialises and prints documents, plus the shared success
// document and error object. Printing never throws on bad text: invalid UTF-8
// is replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/output/status.h"

namespace qx {

// Serialised text (members sorted, blanks as indentation, non-ASCII kept, invalid
// UTF-8 replaced). indent < 0 gives the compact form.
std::string dumpJson(const nlohmann::json& document, int indent);

// Writes dumpJson(document, 2), a newline, and flushes standard output. A document that could
// not be printed is noted for the end of main (standard_output.h).
void printJson(const nlohmann::json& document);

// Prints {"RESULT": "OK"}.
void printResultOk();

// Prints {"RESULT": "OK"} when ok, else {"RESULT": "FAILED"}.
void printResultStatus(bool ok);
// The same, a failure also carrying "EXTEND_ERROR_INFO" with extendedInformation when that is
// not empty.
void printResultStatus(bool ok, const std::string& extendedInformation);

// Prints the error object: "ErrorCode" (signed decimal), "ErrorCodeAsString",
// "ErrorCodeDescription", "ErrorExtendCode" (unsigned decimal).
void printError(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode);

// As printError, the description formatted printf-style and cut to at most 126 bytes
// (never inside a UTF-8 character).
void printErrorFormat(ToolStatusCode code, std::uint64_t extendedCode, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Store the four error members into the target, replacing members of the same
// name and keeping all others. A null JSON target becomes an object; any other
// non-object JSON target throws the JSON library's type error and stays unchanged.
void fillErrorMap(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode,
                  std::map<std::string, std::string>& target);
void fillErrorJson(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode,
                   nlohmann::json& target);
void fillErrorJsonFormat(ToolStatusCode code, std::uint64_t extendedCode, nlohmann::json& target,
                         const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace qx
