// Every entry of the three auto-diagnostic name tables, and the fallbacks for the ids the
// tables leave unnamed or do not reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/adiag_names.h"

namespace qx {
namespace {

using NameFunction = const char* (*)(std::uint32_t);

// Names listed from id 0 up to the table's last id.
void expectTable(NameFunction name, const std::vector<std::string>& expected) {
    for (std::uint32_t id = 0; id < expected.size(); ++id) {
        EXPECT_EQ(name(id), expected[id]) << "id " << id;
    }
}

TEST(AdiagNames, ItemTable) {
    const std::vector<std::string> items = {
        "INVALID",
        "MIVO_ENGINES",
        "PROXY_CONFIGURATION",
        "PENDING_REBOOT_PC",
        "INTERNET_CONECTION",
        "MIVOAV_PROTECTION",
        "Unknow_error",  // 6 has no name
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
    ASSERT_EQ(items.size(), kAdiagLastItemId + 1);
    expectTable(adiagItemName, items);
}

TEST(AdiagNames, GroupTable) {
    const std::vector<std::string> groups = {
        "GROUP_INVALID", "GROUP_AV",       "GROUP_LIVE",          "GROUP_FW", "GROUP_DEVICECONTROL",
        "GROUP_MAIL",    "GROUP_EXCHANGE", "GROUP_WEBPROTECTION", "GROUP_MV",
    };
    ASSERT_EQ(groups.size(), kAdiagLastGroupId + 1);
    expectTable(adiagGroupName, groups);
}

TEST(AdiagNames, StatusTable) {
    const std::vector<std::string> statuses = {
        "INVALID",
        "OK",
        "ENGINE_ERROR",
        "PROXY_ERROR",
        "PROXY_RESTORED",
        "ADM_REBOOT_PENDING",
        "DRIVER_ACTION_REBOOT_PENDING",
        "INTERNET_CONECTION_ERROR",
        "INTERNET_CONECTION_RESTORED",
        "MIVOAV_NOT_ACTIVE",
        "MIVOAV_NOT_RUNNING",
        "MIVOAV_DISABLED",
        "MIVOAV_ERROR",
        "UNKNOWN",  // 13 to 19 have no name
        "UNKNOWN",
        "UNKNOWN",
        "UNKNOWN",
        "UNKNOWN",
        "UNKNOWN",
        "UNKNOWN",
        "OS_CHANGED",
        "MIVOFW_NOT_ACTIVE",
        "MIVOFW_NOT_RUNNING",
        "NETWORKINFRASTRUCTURE_NOT_ACTIVE",
        "NETWORKINFRASTRUCTURE_NOT_RUNNING",
        "DEVICECONTROL_NOT_ACTIVE",
        "DEVICECONTROL_NOT_RUNNING",
        "MAIL_NOT_ACTIVE",
        "MAIL_NOT_RUNNING",
        "EXCHANGE_AV_TRANSPORT_NOT_ACTIVE",
        "EXCHANGE_AV_TRANSPORT_NOT_RUNNING",
        "EXCHANGE_AV_MAILBOX_NOT_ACTIVE",
        "EXCHANGE_AV_MAILBOX_NOT_RUNNING",
        "EXCHANGE_ANTISPAM_NOT_ACTIVE",
        "EXCHANGE_ANTISPAM_NOT_RUNNING",
        "MEMORY_LIMIT_REACHED",
        "WEBMONITOR_NOT_ACTIVE",
        "WEBMONITOR_NOT_RUNNING",
        "WEBMONITOR_NOT_ACTIVE_BUT_RUNNING",
        "WEBPROTECTION_NOT_ACTIVE",
        "WEBPROTECTION_NOT_RUNNING",
        "WEBPROTECTION_NOT_ACTIVE_BUT_RUNNING",
        "SAFEBOOT",
        "UNKNOWN",  // 43 has no name
        "MV_NOT_RUNNING",
        "EXCHANGE_CONTENT_FILTER_NOT_ACTIVE",
        "EXCHANGE_CONTENT_FILTER_NOT_RUNNING",
        "EXCHANGE_CONTENT_FILTER_NOT_ACTIVE_BUT_RUNNING",
        "MV_NOT_ACTIVE",
        "DLP_NOT_ACTIVE",
        "DLP_NOT_RUNNING",
        "DLP_SEARCHING_NOT_ACTIVE",
        "APP_CONTROL_NOT_ACTIVE",
        "APP_CONTROL_NOT_RUNNING",
        "DRIVE_ENCRYPTION_NOT_ACTIVE",
        "DRIVE_ENCRYPTION_NOT_RUNNING",
        "SHADOW_COPY_NOT_ACTIVE",
        "SHADOW_COPY_NOT_RUNNING",
    };
    ASSERT_EQ(statuses.size(), kAdiagLastStatusId + 1);
    expectTable(adiagStatusName, statuses);
}

TEST(AdiagNames, IdsPastTheTablesGiveTheFallbacks) {
    for (const std::uint32_t id : {28u, 29u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(adiagItemName(id), "Unknow_error") << id;
    }
    for (const std::uint32_t id : {9u, 10u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(adiagGroupName(id), "UNKNOWN") << id;
    }
    for (const std::uint32_t id : {58u, 59u, 0xFFFFFFFFu}) {
        EXPECT_STREQ(adiagStatusName(id), "UNKNOWN") << id;
    }
}

}  // namespace
}  // namespace qx
