// The product report of --info: the agent's product data gathered through up to fourteen kit
// queries, printed as one document whose "RESULT" says whether every tested query gave its
// value. A member whose query failed or whose answer was empty or malformed is left out.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// The report from the agent behind `kit`; buildChangeset is the "ProductBuild" text.
nlohmann::json buildProductInfo(KitHandle& kit, const std::string& buildChangeset);

// Builds the report from the process's kit and buildinfo.txt and prints it.
void showProductInfo();

}  // namespace qx
