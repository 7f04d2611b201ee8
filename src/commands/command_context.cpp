/*
 * Implements CommandContext's option look-ups and the two whitelist checks by handing off to the
 * shared option scanner and to the whitelist. The member checks pass the context's own argument
 * range and whitelist to the free functions of the same names. In both checks the command-line
 * test runs first, so the whitelist is asked only about words actually present.
 */
#include "commands/command_context.h"

#include "support/text/options.h"

namespace qx {

bool isOptionGranted(const IWhitelist& whitelist, const char* const* begin, const char* const* end,
                     const std::string& option) {
    return hasOption(begin, end, option) && whitelist.isGranted(option, std::string());
}

bool isSubOptionGranted(const IWhitelist& whitelist, const char* const* begin,
                        const char* const* end, const std::string& option,
                        const std::string& subOption) {
    return hasOption(begin, end, option) && hasOption(begin, end, subOption) &&
           whitelist.isGranted(option, subOption);
}

bool CommandContext::has(const std::string& option) const { return hasOption(begin, end, option); }

const char* CommandContext::value(const std::string& option) const {
    return getOptionValue(begin, end, option);
}

std::string CommandContext::valueText(const std::string& option) const {
    const char* text = value(option);
    // A null look-up, where the option is absent or is the last word, becomes an empty string, the
    // same as an empty value word.
    return text != nullptr ? text : "";
}

bool CommandContext::isOptionGranted(const std::string& option) const {
    return qx::isOptionGranted(whitelist, begin, end, option);
}

bool CommandContext::isSubOptionGranted(const std::string& option,
                                        const std::string& subOption) const {
    return qx::isSubOptionGranted(whitelist, begin, end, option, subOption);
}

}  // namespace qx
