// Names of the agent's auto-diagnostic ids: items, groups and statuses. A known id gives its
// table entry; any other id the fallback ("Unknow_error" for items, "UNKNOWN" otherwise).
#pragma once

#include <cstdint>

namespace qx {

inline constexpr std::uint32_t kAdiagLastItemId = 27;
inline constexpr std::uint32_t kAdiagLastGroupId = 8;
inline constexpr std::uint32_t kAdiagLastStatusId = 57;

const char* adiagItemName(std::uint32_t id);
const char* adiagGroupName(std::uint32_t id);
const char* adiagStatusName(std::uint32_t id);

}  // namespace qx
