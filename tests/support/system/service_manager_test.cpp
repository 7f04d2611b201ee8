/*
 * Tests findServiceManager, which asks a given predicate whether each candidate path exists and
 * returns the manager of the first unit file found, or null when none is. The predicate stands in
 * for the file system, so nothing on disk is read. Each case drops the previous winner, and
 * together they fix the order: upstart, the vendor systemd unit, the local unit, then the init.d
 * script.
 */
#include "support/system/service_manager.h"

#include <gtest/gtest.h>

#include <set>

namespace qx {
namespace {

using Words = std::vector<std::string>;

TEST(FindServiceManager, FirstExistingUnitFileDecides) {
    const std::string upstart = "/etc/init/endpoint-protection.conf";
    const std::string vendorUnit = "/lib/systemd/system/endpoint-protection.service";
    const std::string localUnit = "/etc/systemd/system/endpoint-protection.service";
    const std::string sysv = "/etc/init.d/endpoint-protection";
    const Words systemctlStop{"systemctl", "stop", "endpoint-protection"};
    const Words systemctlStart{"systemctl", "start", "endpoint-protection"};
    struct Case {
        std::set<std::string> existing;
        std::string unitFile;
        Words stop;
        Words start;
    };
    // Upstart and init.d yield their own command words, while both systemd units share the same
    // systemctl commands.
    const Case cases[] = {
        {{upstart, vendorUnit, localUnit, sysv},
         upstart,
         {"stop", "endpoint-protection"},
         {"start", "endpoint-protection"}},
        {{vendorUnit, localUnit, sysv}, vendorUnit, systemctlStop, systemctlStart},
        {{localUnit, sysv}, localUnit, systemctlStop, systemctlStart},
        {{sysv},
         sysv,
         {"service", "endpoint-protection", "stop"},
         {"service", "endpoint-protection", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitFile);
        const auto manager =
            findServiceManager([&](const std::string& path) { return c.existing.count(path) > 0; });
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->unitFile, c.unitFile);
        EXPECT_EQ(manager->stop, c.stop);
        EXPECT_EQ(manager->start, c.start);
    }
}

TEST(FindServiceManager, NoUnitFileGivesNothing) {
    std::vector<std::string> probed;
    const auto manager = findServiceManager([&](const std::string& path) {
        probed.push_back(path);
        return path == "/etc/init.d/other";
    });
    EXPECT_EQ(manager, nullptr);
    // Four probes, as many as candidate paths; a file outside them, such as /etc/init.d/other,
    // never selects a manager.
    EXPECT_EQ(probed.size(), 4u);
}

}  // namespace
}  // namespace qx
