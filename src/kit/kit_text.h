// Small texts the wrapper catalogue shares: the "|"-joined list and the URL-filtering command.
#pragma once

#include <string>
#include <vector>

namespace qx {

// Elements in order with "|" between two of them; an empty list gives "".
std::string joinList(const std::vector<std::string>& items);

// "CMD_URL_FILTERING", the command of every URL-filtering request.
std::string urlFilteringCommand();

}  // namespace qx
