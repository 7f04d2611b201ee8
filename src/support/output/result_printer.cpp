#include "support/output/result_printer.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

#include "support/output/standard_output.h"

namespace qx {

namespace {

// Longest formatted description kept, in bytes.
constexpr std::size_t kMaxFormattedDescription = 126;

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length a UTF-8 lead byte announces; 0 for a byte that cannot start a sequence.
std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Drops a multi-byte character left incomplete at the end by a byte-count cut.
// Text that was invalid before the cut is left to the serialiser's replacement.
void dropIncompleteTrailingCharacter(std::string& text) {
    std::size_t start = text.size();
    std::size_t continuations = 0;
    while (start > 0 && continuations < 3 &&
           isContinuationByte(static_cast<unsigned char>(text[start - 1]))) {
        --start;
        ++continuations;
    }
    if (start == 0) return;
    const std::size_t leadPos = start - 1;
    const std::size_t expected = utf8SequenceLength(static_cast<unsigned char>(text[leadPos]));
    if (expected > 1 && continuations + 1 < expected) {
        text.resize(leadPos);
    }
}

std::string formatDescription(const char* format, va_list args) {
    if (format == nullptr) return std::string();
    char buffer[kMaxFormattedDescription + 2] = {};
    const int full = std::vsnprintf(buffer, sizeof(buffer) - 1, format, args);
    std::string text(buffer);
    if (full > 0 && static_cast<std::size_t>(full) > text.size()) {
        dropIncompleteTrailingCharacter(text);
    }
    return text;
}

// Works for a JSON value and a string map alike. For JSON, the first subscript
// throws on a non-object target before anything is stored.
template <typename Target>
void storeErrorMembers(ToolStatusCode code, const std::string& description,
                       std::uint64_t extendedCode, Target& target) {
    // Codes are printed signed, so 4294967295 shows as -1.
    target["ErrorCode"] = std::to_string(static_cast<std::int32_t>(code));
    target["ErrorCodeAsString"] = statusCodeName(code);
    target["ErrorCodeDescription"] = description;
    target["ErrorExtendCode"] = std::to_string(extendedCode);
}

nlohmann::json makeError(ToolStatusCode code, const std::string& description,
                         std::uint64_t extendedCode) {
    nlohmann::json error = nlohmann::json::object();
    fillErrorJson(code, description, extendedCode, error);
    return error;
}

}  // namespace

std::string dumpJson(const nlohmann::json& document, int indent) {
    return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

void printJson(const nlohmann::json& document) {
    // The text is built whole first, so a document that does not fit in memory prints nothing.
    printDocument([&] { std::cout << dumpJson(document, 2) << std::endl; });
}

void printResultOk() { printJson(nlohmann::json{{"RESULT", "OK"}}); }

void printResultStatus(bool ok) { printJson(nlohmann::json{{"RESULT", ok ? "OK" : "FAILED"}}); }

void printResultStatus(bool ok, const std::string& extendedInformation) {
    nlohmann::json document{{"RESULT", ok ? "OK" : "FAILED"}};
    if (!ok && !extendedInformation.empty()) {
        document["EXTEND_ERROR_INFO"] = extendedInformation;
    }
    printJson(document);
}

void printError(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode) {
    printJson(makeError(code, description, extendedCode));
}

void printErrorFormat(ToolStatusCode code, std::uint64_t extendedCode, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string description = formatDescription(format, args);
    va_end(args);
    printJson(makeError(code, description, extendedCode));
}

void fillErrorMap(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode,
                  std::map<std::string, std::string>& target) {
    storeErrorMembers(code, description, extendedCode, target);
}

void fillErrorJson(ToolStatusCode code, const std::string& description, std::uint64_t extendedCode,
                   nlohmann::json& target) {
    storeErrorMembers(code, description, extendedCode, target);
}

void fillErrorJsonFormat(ToolStatusCode code, std::uint64_t extendedCode, nlohmann::json& target,
                         const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string description = formatDescription(format, args);
    va_end(args);
    fillErrorJson(code, description, extendedCode, target);
}

}  // namespace qx
