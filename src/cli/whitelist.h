// The command whitelist: the (command, sub-command) pairs this build carries out. The
// built-in table is fixed at compile time; nothing at run time widens it.
#pragma once

#include <string>
#include <vector>

#include "commands/command_context.h"

namespace qx {

struct GrantedCommand {
    std::string command;     // the command's option word, e.g. "--report"
    std::string subCommand;  // the sub-command's option word, or empty
    bool adminRequired;      // granted only when the real user id is 0
};

// A whitelist over a table of rows. The first row of the command that matches decides:
// an empty sub-command matches any row of the command, a non-empty one only an equal
// subCommand. Comparisons are exact and case-sensitive.
class CWhitelist final : public IWhitelist {
  public:
    using SuperuserTest = bool (*)();

    explicit CWhitelist(std::vector<GrantedCommand> rows, SuperuserTest isSuperuser = nullptr);

    bool isGranted(const std::string& command, const std::string& subCommand) const override;

  private:
    std::vector<GrantedCommand> m_rows;
    SuperuserTest m_isSuperuser;
};

// The 33 rows of this build, in table order.
const std::vector<GrantedCommand>& builtInGrantedCommands();

// The whitelist of the shipped tool, built on first use.
const IWhitelist& builtInWhitelist();

}  // namespace qx
