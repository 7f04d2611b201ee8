// Which service manager runs the agent's service "endpoint-protection": the first of its
// unit files that exists decides, and gives the argument vectors that stop and start it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

struct ServiceManagerCommands {
    std::string unitFile;           // the file that decided
    std::vector<std::string> stop;  // run with runProgram (no shell)
    std::vector<std::string> start;
};

using PathExistsFunction = std::function<bool(const std::string& path)>;

// Probes the unit files in their fixed order with `exists`; nullopt when none exists.
std::optional<ServiceManagerCommands> findServiceManager(const PathExistsFunction& exists);
// The same with access(F_OK) on the real files.
std::optional<ServiceManagerCommands> findServiceManager();

}  // namespace qx
