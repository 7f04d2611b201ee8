// Signature files and the agent's date ("CMD_UPDATES"). Each returns a kit result code; the
// setters pass a result container but do not read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// The answer's "DATE" (seconds) into *date. An empty answer or a missing or null "DATE" gives
// 0 with *date unchanged; a floating "DATE" outside the 64-bit range gives 20 (ParsingError).
int getLasSigUpdateDate(KitHandle& handle, std::uint64_t* date);
// The same, *date holding a value only when the answer gave one (pass it empty).
int getLasSigUpdateDate(KitHandle& handle, std::optional<std::uint64_t>* date);
int updateSigFileFolder(KitHandle& handle, const std::string& folder);
int updateSigFile(KitHandle& handle, const std::string& path, std::uint64_t kind,
                  std::uint64_t date);
// The answer is parsed even when empty: an empty answer raises the library's parse error.
int getSigFiles(KitHandle& handle, nlohmann::json* out);
int updateInternetDatetime(KitHandle& handle, std::uint64_t dateTime);

}  // namespace qx
