// Fuzz inputs made of several texts: the texts are separated by the byte 0x1E (record
// separator), which keeps the committed seeds readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::fuzz {

inline constexpr char kRecordSeparator = '\x1e';

// Every record, empty ones included; an empty input is one empty record.
inline std::vector<std::string> splitRecords(const std::string& bytes) {
    std::vector<std::string> records;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find(kRecordSeparator, start);
        if (end == std::string::npos) {
            records.push_back(bytes.substr(start));
            return records;
        }
        records.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
}

// The first `count` records, missing ones empty.
inline std::vector<std::string> takeRecords(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
    std::vector<std::string> records =
        splitRecords(std::string(reinterpret_cast<const char*>(data), size));
    records.resize(count);
    return records;
}

}  // namespace qx::fuzz
