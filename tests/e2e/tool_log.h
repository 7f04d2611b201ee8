// The tool's own log (written with --file_traces) and the records in it that hold a text.
#pragma once

#include <string>
#include <vector>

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

}  // namespace qx::test::e2e
