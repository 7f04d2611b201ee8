// What every command handler receives: the command line and the whitelist the dispatcher
// runs under. A handler prints its own document (or error object) and returns nothing.
#pragma once

#include <string>

namespace qx {

// Decides which (command, sub-command) pairs this build carries out; an empty
// sub-command asks for the command itself.
class IWhitelist {
  public:
    virtual ~IWhitelist() = default;
    virtual bool isGranted(const std::string& command, const std::string& subCommand) const = 0;
};

// The option word is on the command line and the whitelist grants it with an empty
// sub-command. An absent option never reaches the whitelist.
bool isOptionGranted(const IWhitelist& whitelist, const char* const* begin, const char* const* end,
                     const std::string& option);

// Both words are on the command line (anywhere, in any order) and the pair is granted.
bool isSubOptionGranted(const IWhitelist& whitelist, const char* const* begin,
                        const char* const* end, const std::string& option,
                        const std::string& subOption);

// The shared state of one dispatch. Option look-ups are exact, case-sensitive matches
// against every word, the program name included.
struct CommandContext {
    // The argument vector as main received it: [begin, end), program name first. The words
    // are writable storage (main's argv), so that a secret word can be wiped once taken.
    const char* const* begin;
    const char* const* end;
    // The whitelist this dispatch runs under (the built-in one in the shipped tool).
    const IWhitelist& whitelist;

    bool has(const std::string& option) const;
    // The word after the first occurrence of the option, whatever it is; null when the
    // option is absent or the last word.
    const char* value(const std::string& option) const;
    // The same as text: empty when the option is absent or the last word.
    std::string valueText(const std::string& option) const;
    bool isGranted(const std::string& command, const std::string& subCommand) const {
        return whitelist.isGranted(command, subCommand);
    }
    bool isOptionGranted(const std::string& option) const;
    bool isSubOptionGranted(const std::string& option, const std::string& subOption) const;
};

// The one signature of every command handler in the dispatcher's chain.
using CommandHandler = void (*)(const CommandContext& context);

}  // namespace qx
