#include "support/system/service_manager.h"

#include "support/system/process_helpers.h"

namespace qx {

namespace {

constexpr const char* kServiceName = "endpoint-protection";

struct ManagerRow {
    const char* unitFile;
    std::vector<std::string> stop;
    std::vector<std::string> start;
};

// Upstart first, then systemd (vendor and local unit folders), then SysV init.
const std::vector<ManagerRow>& managerTable() {
    static const std::vector<ManagerRow> table = {
        {"/etc/init/endpoint-protection.conf", {"stop", kServiceName}, {"start", kServiceName}},
        {"/lib/systemd/system/endpoint-protection.service",
         {"systemctl", "stop", kServiceName},
         {"systemctl", "start", kServiceName}},
        {"/etc/systemd/system/endpoint-protection.service",
         {"systemctl", "stop", kServiceName},
         {"systemctl", "start", kServiceName}},
        {"/etc/init.d/endpoint-protection",
         {"service", kServiceName, "stop"},
         {"service", kServiceName, "start"}},
    };
    return table;
}

}  // namespace

std::optional<ServiceManagerCommands> findServiceManager(const PathExistsFunction& exists) {
    for (const ManagerRow& row : managerTable()) {
        if (exists(row.unitFile)) {
            return ServiceManagerCommands{row.unitFile, row.stop, row.start};
        }
    }
    return std::nullopt;
}

std::optional<ServiceManagerCommands> findServiceManager() {
    return findServiceManager([](const std::string& path) { return fileExists(path.c_str()); });
}

}  // namespace qx
