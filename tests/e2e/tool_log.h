// The tool's own log (written with --file_traces) and the records in it that hold a text.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {

inline std::string toolLog(const ProductTree& tree) {
    return readFile(tree.dataDir() + "/log/qx-tool-support.log");
}

// The lines of a text that contain the piece.
inline std::vector<std::string> linesWith(const std::string& text, const std::string& piece) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        if (line.find(piece) != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// The sizes libcurl's received-data records give, in the order of the log.
inline std::vector<std::size_t> receivedDataSizes(const std::string& log) {
    const std::string marker = "<= Recv data: ";
    std::vector<std::size_t> sizes;
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
        sizes.push_back(std::stoul(log.substr(at + marker.size(), 20)));
    }
    return sizes;
}

// The first record of the tool's log that holds `message`, checked to be at ERROR under a
// trace area whose name holds `area` (a failure of the calling test otherwise).
inline std::string errorRecord(const ProductTree& tree, const std::string& message,
                               const std::string& area) {
    const std::vector<std::string> records = linesWith(toolLog(tree), message);
    if (records.empty()) {
        ADD_FAILURE() << "no record holds " << message;
        return "";
    }
    EXPECT_NE(records.front().find(" ERROR "), std::string::npos) << records.front();
    EXPECT_NE(records.front().find(area), std::string::npos) << records.front();
    return records.front();
}

}  // namespace qx::test::e2e
