// The watchdog's configuration file in a product tree, and the owner and mode the cases give
// it, so that a rewrite that loses them shows.
#pragma once

#include <sys/types.h>

namespace qx::test::e2e {

// Under the tree's data folder.
inline constexpr const char* kConfigRelative = "watchdog/cfgFile.cfg";

inline constexpr uid_t kFileOwner = 1234;
inline constexpr gid_t kFileGroup = 5678;
inline constexpr mode_t kFileMode = 0640;

}  // namespace qx::test::e2e
