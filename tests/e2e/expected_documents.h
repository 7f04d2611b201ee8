// The documents end-to-end cases expect, written out as the tool prints them (indentation 2,
// members in byte order, a final newline), and the request text the kit receives.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qx::test::e2e {

inline const std::string kResultOkText = "{\n  \"RESULT\": \"OK\"\n}\n";
inline const std::string kResultFailedText = "{\n  \"RESULT\": \"FAILED\"\n}\n";

// The error object with all four members as strings.
inline std::string errorObjectText(unsigned code, const std::string& name,
                                   const std::string& description,
                                   unsigned long long extended = 0) {
    return "{\n  \"ErrorCode\": \"" + std::to_string(code) + "\",\n  \"ErrorCodeAsString\": \"" +
           name + "\",\n  \"ErrorCodeDescription\": \"" + description +
           "\",\n  \"ErrorExtendCode\": \"" + std::to_string(extended) + "\"\n}\n";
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

// A request as the kit receives it (indentation 4, members sorted), to compare with the
// journal's "request" member.
inline std::string requestText(const nlohmann::json& request) { return request.dump(4); }

}  // namespace qx::test::e2e
