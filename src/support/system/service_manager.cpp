#include "support/system/service_manager.h"

#include "support/system/host_checks.h"

namespace qx {

namespace {

constexpr const char* kServiceName = "endpoint-protection";

// Upstart first, then systemd (vendor and local unit folders), then SysV init. Built at the
// first look-up and kept: a look-up made later, once memory may have run short, allocates
// nothing.
const std::vector<ServiceManagerCommands>& managerTable() {
    static const std::vector<ServiceManagerCommands> table = {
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

const ServiceManagerCommands* findServiceManager(const PathExistsFunction& exists) {
    for (const ServiceManagerCommands& row : managerTable()) {
        if (exists(row.unitFile)) {
            return &row;
        }
    }
    return nullptr;
}

const ServiceManagerCommands* findServiceManager() {
    // A lambda without captures is held inside the std::function: nothing allocated.
    return findServiceManager([](const std::string& path) { return fileExists(path.c_str()); });
}

}  // namespace qx
