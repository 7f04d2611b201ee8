// The opening members of a kit request: {"CMD": command} or {"CMD": command, "OPT": operation},
// the operation written as an unsigned number.
#pragma once

#include <nlohmann/json.hpp>

namespace qx {

inline nlohmann::json makeKitRequest(const char* command) {
    nlohmann::json request = nlohmann::json::object();
    request["CMD"] = command;
    return request;
}

inline nlohmann::json makeKitRequest(const char* command, unsigned operation) {
    nlohmann::json request = makeKitRequest(command);
    request["OPT"] = operation;
    return request;
}

}  // namespace qx
