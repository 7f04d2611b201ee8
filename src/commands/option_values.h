// Reading option values that may reach the agent, whose requests carry only UTF-8 text. Each
// reader prints its InvalidParameters refusal (extended code 0) itself and then returns false.
#pragma once

#include <functional>
#include <string>

#include "commands/command_context.h"
#include "support/crypto/secret.h"

namespace qx {

// The word after the option, or null when the option is absent or the last word; a value that
// is not UTF-8 is refused with notUtf8Text.
bool readOptionalValue(const CommandContext& context, const std::string& option,
                       const std::string& notUtf8Text, const char** value);

// As readOptionalValue, and a missing value is refused with missingText.
bool readRequiredValue(const CommandContext& context, const std::string& option,
                       const std::string& missingText, const std::string& notUtf8Text,
                       const char** value);

// A secret value (a password): as readRequiredValue, read from the copy main took off the
// command line (commands/secret_words.h) into *value.
bool takeSecretValue(const CommandContext& context, const std::string& option,
                     const std::string& missingText, const std::string& notUtf8Text,
                     SecretBytes* value);

// As takeSecretValue for a text part of which may stay in sight (a URL without its user
// information): *value holds the text and a NUL after it (so chars() is the text), and the
// process list shows shownForm(text) in place of the word where that fits, zeros where not.
bool takeSecretText(const CommandContext& context, const std::string& option,
                    const std::string& missingText, const std::string& notUtf8Text,
                    const std::function<std::string(const char*)>& shownForm, SecretBytes* value);

}  // namespace qx
