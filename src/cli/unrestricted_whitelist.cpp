// Linked only into qx-tools-unrestricted, the test build that is never installed: every
// (command, sub-command) pair is granted, so end-to-end tests reach every command family.
// Checks a command makes itself (such as running as root) still apply.
#include "cli/tool_main.h"

namespace qx {

namespace {
class CGrantAllWhitelist final : public IWhitelist {
  public:
    bool isGranted(const std::string&, const std::string&) const override { return true; }
};
}  // namespace

const IWhitelist& processWhitelist() {
    static const CGrantAllWhitelist whitelist;
    return whitelist;
}

}  // namespace qx
