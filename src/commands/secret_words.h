// The values of the options that carry secrets, taken off the command line before anything else
// runs: every local user may read the process list (/proc/<pid>/cmdline, ps), and the tool's
// start (tracing, the settings, loading and initialising the command kit) can take seconds.
// The secret options are --url, whose user information may hold a password or a token, and
// the VPN login's --pass; their words are taken on every command line, whichever command it
// runs and whether or not that command reads them.
#pragma once

#include <string>

#include "commands/command_context.h"
#include "support/crypto/secret.h"

namespace qx {

// The word after every occurrence of a secret option (the first one's is the option reader's
// value; whatever that word is), and every word that starts with --url= or --pass= (a spelling
// the option reader refuses), is copied into wiping memory and overwritten with zeros where
// the process list reads it, and argv's entry is pointed at the copy: every later look-up
// (which command runs, the option values and their checks) reads the words it read before.
// main calls it first. A later call takes the words of its own argv and wipes the earlier
// copies.
void takeSecretWords(int argc, char** argv);

// The taken copy (the text, then a NUL) that is the context's value of the option; null when
// the option has no value or its word was not taken.
const SecretBytes* takenSecretWord(const CommandContext& context, const std::string& option);

// Shows text where the process list had the taken word: written over its zeros when it fits,
// the word left zeros when it does not.
void showInSecretWord(const SecretBytes& taken, const std::string& text);

}  // namespace qx
