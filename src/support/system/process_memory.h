// The memory figures of a process found by name, from its statm file. None of them logs or
// throws.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace qx {

// {"virtual": total KiB, "reserved": resident KiB} from the text of a statm file;
// null when it does not start with two numbers.
nlohmann::json parseStatmMemory(const std::string& text, long pageSize);
// The memory figures of the one live process of that name; null when there is none, there
// are several, or its statm file is unreadable.
void getProcessMemory(nlohmann::json& out, const std::string& name);
void getProcessMemoryIn(const std::string& procRoot, long pageSize, nlohmann::json& out,
                        const std::string& name);

}  // namespace qx
