// The documents end-to-end cases expect, written out as the tool prints them (indentation 2,
// members in byte order, a final newline), and the request text the kit receives.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qx::test::e2e {

// The tool's version line, printed before every command's document.
inline const std::string kVersionText = "Torvo Security QX Tool Version 2.0.0.2\n\n";

inline const std::string kResultOkText = "{\n  \"RESULT\": \"OK\"\n}\n";
inline const std::string kResultFailedText = "{\n  \"RESULT\": \"FAILED\"\n}\n";
// {"Result": "FAILED"}, key in mixed case: a failed agent query of the status, diagnostic
// and communications commands.
inline const std::string kQueryFailedText = "{\n  \"Result\": \"FAILED\"\n}\n";

// The error object with all four members as strings.
inline std::string errorObjectText(unsigned code, const std::string& name,
                                   const std::string& description,
                                   unsigned long long extended = 0) {
    return "{\n  \"ErrorCode\": \"" + std::to_string(code) + "\",\n  \"ErrorCodeAsString\": \"" +
           name + "\",\n  \"ErrorCodeDescription\": \"" + description +
           "\",\n  \"ErrorExtendCode\": \"" + std::to_string(extended) + "\"\n}\n";
}

// The same as a JSON object, for documents that add members to it.
inline nlohmann::json errorObjectJson(unsigned code, const std::string& name,
                                      const std::string& description,
                                      unsigned long long extended = 0) {
    return {{"ErrorCode", std::to_string(code)},
            {"ErrorCodeAsString", name},
            {"ErrorCodeDescription", description},
            {"ErrorExtendCode", std::to_string(extended)}};
}

inline std::string invalidParametersText(const std::string& description) {
    return errorObjectText(4, "InvalidParameters", description);
}

// What the tool prints before its document when the kit library is missing from the tree whose
// installation folder is installDir.
inline std::string kitLoadErrorText(const std::string& installDir) {
    return "Error cargar qxdk: " + installDir +
           "/lib/libqxdk.so: cannot open shared object file: No such file or directory\n";
}

// A document as the tool prints it.
inline std::string printedText(const nlohmann::json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// {"RESULT": value} as the tool prints it.
inline std::string resultText(const nlohmann::json& value) {
    return printedText({{"RESULT", value}});
}

// The InvalidParameters texts several command families share.
inline const std::string kInvalidInput = invalidParametersText("Invalid input params.");
inline const std::string kValueInvalid = invalidParametersText("Value is invalid");

// The antivirus family's requests: a reader, and a setter with its value.
inline nlohmann::json antivirusRequest(int operation) {
    return {{"CMD", "CMD_ANTIVIRUS"}, {"OPT", operation}};
}
inline nlohmann::json antivirusSet(int operation, const nlohmann::json& value) {
    return {{"CMD", "CMD_ANTIVIRUS"}, {"OPT", operation}, {"VALUE", value}};
}

// A request as the kit receives it (indentation 4, members sorted), to compare with the
// journal's "request" member.
inline std::string requestText(const nlohmann::json& request) { return request.dump(4); }

}  // namespace qx::test::e2e
