/*
 * Decides whether a (command, sub-command) pair may run by scanning a table of granted rows in
 * order. CWhitelist keeps its own copy of the rows and a superuser test, and calls that test only
 * when the first matching row requires an administrator. builtInWhitelist wraps the built-in table
 * once, on first use, and returns the same object every time after that.
 */
#include "cli/whitelist.h"

#include <unistd.h>

#include <utility>

#include "logging/trace_log.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {
// Uses the real user id from getuid, so a process whose effective id alone is 0 does not count as
// root.
bool isRealUserRoot() { return getuid() == 0; }
}  // namespace

// A null test falls back to the real-user check, so a caller passes one only to replace that
// check.
CWhitelist::CWhitelist(std::vector<GrantedCommand> rows, SuperuserTest isSuperuser)
    : m_rows(std::move(rows)), m_isSuperuser(isSuperuser ? isSuperuser : &isRealUserRoot) {}

bool CWhitelist::isGranted(const std::string& command, const std::string& subCommand) const {
    for (const GrantedCommand& row : m_rows) {
        // Example: ("--report", "") matches the first "--report" row, whatever its subCommand.
        // ("--info", "--all") matches no row, because the "--info" row's empty subCommand differs
        // from "--all", so it is refused.
        if (row.command != command || (!subCommand.empty() && row.subCommand != subCommand)) {
            continue;
        }
        // A row with adminRequired false grants without ever calling the superuser test.
        if (!row.adminRequired || m_isSuperuser()) {
            return true;
        }
        break;  // the matching row decides, even when it refuses
    }
    // Reached both when no row matched and when the matching row needed an administrator, so one
    // trace covers both refusals.
    TRACE_LOG(DEBUG, "The command '%s' and subcommand '%s' is not supported", command.c_str(),
              subCommand.c_str());
    return false;
}

// A function-local static, so it is initialised once even if several threads make the first call.
// Row order matters: an earlier row of a command wins over a later one.
const std::vector<GrantedCommand>& builtInGrantedCommands() {
    static const std::vector<GrantedCommand> rows = {
        {"--info", "", false},
        {"--actions", "--updateproductadiag", false},
        {"--status", "", false},
        {"--statusfull", "", false},
        {"--adiag", "", false},
        {"--productpaths", "", false},
        {"--version", "", false},
        {"--getexcludedpaths", "", false},
        {"--enabledefaultlogs", "", false},
        {"--disablelogs", "", false},
        {"--getloglevel", "", false},
        {"--getlogmodules", "", false},
        {"--getlogpath", "", false},
        {"--setloglevel", "", false},
        {"--getlogsize", "", false},
        {"--setlogsize", "", false},
        {"--getlognumfiles", "", false},
        {"--setlognumfiles", "", false},
        {"--setbootlogs", "", false},
        {"--protectionagent", "", false},
        {"--watchdog", "--debugtraces", false},
        {"--watchdog", "--debugconsoletraces", false},
        {"--report", "--showall", false},
        {"--report", "--showdetections", false},
        {"--report", "--showquarantine", false},
        {"--report", "--filtername", false},
        {"--report", "--filtervalue", false},
        {"--report", "--filterfromtimestamp", false},
        {"--report", "--filtertotimestamp", false},
        {"--statistics", "", false},
        {"--communications", "--connectivitytest", false},
        {"--communications", "--internetstatus", false},
        {"--quarantine", "--all", false},
    };
    return rows;
}

// The constructor takes the rows by value, so this whitelist holds its own copy of the table. No
// superuser test is passed, so rows needing an administrator would check the real user id.
const IWhitelist& builtInWhitelist() {
    static const CWhitelist whitelist(builtInGrantedCommands());
    return whitelist;
}

}  // namespace qx
