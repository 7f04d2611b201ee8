/*
 * Turns a process's statm file into memory figures in KiB: getProcessMemoryIn finds the single
 * live process of a name through getProcessPidsIn, reads its statm file with readSmallFile, and
 * parseStatmMemory converts the first two page counts.
 */
#include "support/system/process_memory.h"

#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdint>

#include "support/system/process_scan.h"
#include "support/system/system_internal.h"

namespace qx {

nlohmann::json parseStatmMemory(const std::string& text, long pageSize) {
    uint64_t pages[2] = {0, 0};
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    // Each field has its leading blanks skipped. A number followed by anything but white space
    // makes the text unusable.
    for (uint64_t& value : pages) {
        while (pos < end && *pos == ' ') {
            ++pos;
        }
        const auto [next, error] = std::from_chars(pos, end, value);
        if (error != std::errc() ||
            (next < end && std::isspace(static_cast<unsigned char>(*next)) == 0)) {
            return nullptr;
        }
        pos = next;
    }
    const uint64_t page = static_cast<uint64_t>(pageSize);
    nlohmann::json memory;
    // Pages times page size, shifted right by 10, gives KiB. For example, 3000 pages of 4096 bytes
    // gives 12000.
    memory["virtual"] = (pages[0] * page) >> 10;
    memory["reserved"] = (pages[1] * page) >> 10;
    return memory;
}

void getProcessMemory(nlohmann::json& out, const std::string& name) {
    getProcessMemoryIn(kProcRoot, ::sysconf(_SC_PAGESIZE), out, name);
}

void getProcessMemoryIn(const std::string& procRoot, long pageSize, nlohmann::json& out,
                        const std::string& name) {
    // Reset first so every early return leaves null.
    out = nullptr;
    const std::string pids = getProcessPidsIn(procRoot, name, kSkipZombies, false);
    // Only a single match names a process directory.
    if (pids.empty() || pids.find(' ') != std::string::npos) {
        return;
    }
    std::string text;
    if (readSmallFile(procRoot + pids + "/statm", text)) {
        out = parseStatmMemory(text.substr(0, 4095), pageSize);
    }
}

}  // namespace qx
