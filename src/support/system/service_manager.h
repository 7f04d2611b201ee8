// Which service manager runs the agent's service "endpoint-protection": the first of its
// unit files that exists decides, and gives the argument vectors that stop and start it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qx {

// The folders the managers' programs are taken from, and the PATH they run with: the system's
// own, whatever the caller's (cron's PATH has no sbin folder, and a caller's folder first on it
// would choose what root runs).
inline constexpr const char* kServiceProgramPath = "/usr/sbin:/usr/bin:/sbin:/bin";

struct ServiceManagerCommands {
    std::string unitFile;           // the file that decided
    std::vector<std::string> stop;  // run with runProgram (no shell) on kServiceProgramPath
    std::vector<std::string> start;
};

using PathExistsFunction = std::function<bool(const std::string& path)>;

// Probes the unit files in their fixed order with `exists`; null when none exists. What it
// points to lives as long as the process.
const ServiceManagerCommands* findServiceManager(const PathExistsFunction& exists);
// The same with access(F_OK) on the real files. Allocates nothing once a first look-up has run.
const ServiceManagerCommands* findServiceManager();

}  // namespace qx
