// The memory-map dump when the file system cannot take it whole: no part of a map is left to
// pass for the whole of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/system/memory_map_dump.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

TEST(DumpMemoryMapping, DumpNotWrittenWholeLeavesNothing) {
    test::TempDir dir;
    const std::string name = "qx-tool-support_" + std::to_string(::getpid());
    // A full file system after the first bytes, and after none at all.
    for (const rlim_t room : {rlim_t{64}, rlim_t{0}}) {
        SCOPED_TRACE(room);
        std::string error;
        bool written = true;
        {
            test::FileSizeLimit limit(room);
            written = dumpMemoryMapping(dir.path() + "/", "qx-tool-support", &error);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error, dir.file(name) + " was not written whole: File too large");
        EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace qx
