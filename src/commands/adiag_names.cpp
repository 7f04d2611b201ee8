/*
 * Turns the numeric ids of the agent's diagnostic into printable names. There are three constant
 * tables, one each for items, groups and statuses, and each is indexed directly by id. Every
 * lookup first compares the id with its table's last id, so an id past the end gets a fallback
 * name instead of being read out of range. Items fall back to kUnknownItem, and groups and
 * statuses to kUnknown. Ids that are not numbers reach here as the largest 32-bit value and so
 * take the fallback.
 */
#include "commands/adiag_names.h"

namespace qx {

namespace {

// The item fallback is used both for item 6 in the table and for any item id past the end. Its
// spelling differs from the group and status fallback, so the two are kept as separate constants.
constexpr const char* kUnknownItem = "Unknow_error";
// The fallback for groups and statuses. It is also stored in the status table's unnamed slots, so
// those print the same as an out-of-range id.
constexpr const char* kUnknown = "UNKNOWN";

// Indexed by id. Ids the agent never names (item 6, statuses 13-19 and 43) print the fallback.
constexpr const char* const AdiagItemNames[kAdiagLastItemId + 1] = {
    "INVALID",
    "MIVO_ENGINES",
    "PROXY_CONFIGURATION",
    "PENDING_REBOOT_PC",
    "INTERNET_CONECTION",
    "MIVOAV_PROTECTION",
    kUnknownItem,
    "OS_CHANGED",
    "PELLIX_CONNECTION",
    "QVR_CONNECTION",
    "OZEK_CONNECTION",
    "MIVOFW_PROTECTION",
    "NETWORKINFRASTRUCTURE",
    "DEVICECONTROL_PROTECTION",
    "MAIL_PROTECTION",
    "MEMORY_DIAGNOSTIC",
    "EXCHANGE_AV_TRANSPORT_PROTECTION",
    "EXCHANGE_AV_MAILBOX_PROTECTION",
    "EXCHANGE_ANTISPAM_PROTECTION",
    "WEBMONITOR",
    "WEBPROTECTION",
    "MV_PROTECTION",
    "EXCHANGE_CONTENT_FILTER",
    "DLP_PROTECTION",
    "DLP_SEARCHING",
    "APP_CONTROL",
    "DRIVE_ENCRYPTION",
    "SHADOW_COPY_PROTECTION",
};

// Example: adiagGroupName(3) returns "GROUP_FW". The array is sized kAdiagLastGroupId + 1 so the
// last id has a slot, and any slot left without an initializer would hold a null pointer. A new
// group therefore needs both its name here and the constant raised.
constexpr const char* const AdiagGroupNames[kAdiagLastGroupId + 1] = {
    "GROUP_INVALID", "GROUP_AV",       "GROUP_LIVE",          "GROUP_FW", "GROUP_DEVICECONTROL",
    "GROUP_MAIL",    "GROUP_EXCHANGE", "GROUP_WEBPROTECTION", "GROUP_MV",
};

// Each status's id is fixed by its position, not by the trailing comments. Inserting or removing a
// line would shift every later status, which is why gaps are filled with kUnknown rather than
// skipped.
constexpr const char* const AdiagStatusNames[kAdiagLastStatusId + 1] = {
    "INVALID",                                         // 0
    "OK",                                              // 1
    "ENGINE_ERROR",                                    // 2
    "PROXY_ERROR",                                     // 3
    "PROXY_RESTORED",                                  // 4
    "ADM_REBOOT_PENDING",                              // 5
    "DRIVER_ACTION_REBOOT_PENDING",                    // 6
    "INTERNET_CONECTION_ERROR",                        // 7
    "INTERNET_CONECTION_RESTORED",                     // 8
    "MIVOAV_NOT_ACTIVE",                               // 9
    "MIVOAV_NOT_RUNNING",                              // 10
    "MIVOAV_DISABLED",                                 // 11
    "MIVOAV_ERROR",                                    // 12
    kUnknown,                                          // 13
    kUnknown,                                          // 14
    kUnknown,                                          // 15
    kUnknown,                                          // 16
    kUnknown,                                          // 17
    kUnknown,                                          // 18
    kUnknown,                                          // 19
    "OS_CHANGED",                                      // 20
    "MIVOFW_NOT_ACTIVE",                               // 21
    "MIVOFW_NOT_RUNNING",                              // 22
    "NETWORKINFRASTRUCTURE_NOT_ACTIVE",                // 23
    "NETWORKINFRASTRUCTURE_NOT_RUNNING",               // 24
    "DEVICECONTROL_NOT_ACTIVE",                        // 25
    "DEVICECONTROL_NOT_RUNNING",                       // 26
    "MAIL_NOT_ACTIVE",                                 // 27
    "MAIL_NOT_RUNNING",                                // 28
    "EXCHANGE_AV_TRANSPORT_NOT_ACTIVE",                // 29
    "EXCHANGE_AV_TRANSPORT_NOT_RUNNING",               // 30
    "EXCHANGE_AV_MAILBOX_NOT_ACTIVE",                  // 31
    "EXCHANGE_AV_MAILBOX_NOT_RUNNING",                 // 32
    "EXCHANGE_ANTISPAM_NOT_ACTIVE",                    // 33
    "EXCHANGE_ANTISPAM_NOT_RUNNING",                   // 34
    "MEMORY_LIMIT_REACHED",                            // 35
    "WEBMONITOR_NOT_ACTIVE",                           // 36
    "WEBMONITOR_NOT_RUNNING",                          // 37
    "WEBMONITOR_NOT_ACTIVE_BUT_RUNNING",               // 38
    "WEBPROTECTION_NOT_ACTIVE",                        // 39
    "WEBPROTECTION_NOT_RUNNING",                       // 40
    "WEBPROTECTION_NOT_ACTIVE_BUT_RUNNING",            // 41
    "SAFEBOOT",                                        // 42
    kUnknown,                                          // 43
    "MV_NOT_RUNNING",                                  // 44
    "EXCHANGE_CONTENT_FILTER_NOT_ACTIVE",              // 45
    "EXCHANGE_CONTENT_FILTER_NOT_RUNNING",             // 46
    "EXCHANGE_CONTENT_FILTER_NOT_ACTIVE_BUT_RUNNING",  // 47
    "MV_NOT_ACTIVE",                                   // 48
    "DLP_NOT_ACTIVE",                                  // 49
    "DLP_NOT_RUNNING",                                 // 50
    "DLP_SEARCHING_NOT_ACTIVE",                        // 51
    "APP_CONTROL_NOT_ACTIVE",                          // 52
    "APP_CONTROL_NOT_RUNNING",                         // 53
    "DRIVE_ENCRYPTION_NOT_ACTIVE",                     // 54
    "DRIVE_ENCRYPTION_NOT_RUNNING",                    // 55
    "SHADOW_COPY_NOT_ACTIVE",                          // 56
    "SHADOW_COPY_NOT_RUNNING",                         // 57
};

}  // namespace

// The comparison is unsigned, so there is no lower bound to check: id 0 maps to the table's
// "INVALID" entry.
const char* adiagItemName(std::uint32_t id) {
    return id <= kAdiagLastItemId ? AdiagItemNames[id] : kUnknownItem;
}

// Uses the same bound rule as items, but an id past the end gives kUnknown.
const char* adiagGroupName(std::uint32_t id) {
    return id <= kAdiagLastGroupId ? AdiagGroupNames[id] : kUnknown;
}

// Example: status 13 gets kUnknown from its table slot, while an id past kAdiagLastStatusId gets
// it from the bound check, so both print alike.
const char* adiagStatusName(std::uint32_t id) {
    return id <= kAdiagLastStatusId ? AdiagStatusNames[id] : kUnknown;
}

}  // namespace qx
