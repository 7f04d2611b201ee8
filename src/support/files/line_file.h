// The streaming companion of the bounded reader, for files too large to hold: a regular file
// (never a FIFO, device, socket or folder, never through a symbolic link) read in chunks and
// handed out line by line, each line at most a fixed length, so memory stays flat whatever
// the file's size: the buffer holds 256 KiB, and grows towards the limit only while a longer
// line is being completed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "support/files/bounded_file.h"

namespace qx {

class LineFile {
  public:
    explicit LineFile(std::size_t maxLineBytes = std::size_t{1} << 20);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // Opens `name` in the folder open as folderFd (an absolute name ignores it); a symbolic
    // link counts as not regular. Only kOk leaves the file open; errorNumber is the errno of
    // a failed look-up or open.
    FileReadStatus openAt(int folderFd, const std::string& name, int* errorNumber);
    // The owner of the file open, from its descriptor.
    uid_t owner() const { return m_owner; }

    enum class Next {
        kLine,        // `line` holds the next line, without its "\n"
        kTooLong,     // a line longer than the limit was passed over, "\n" included
        kEnd,         // no more lines
        kReadFailed,  // a read error; nothing follows
    };
    // Lines end at "\n"; a last line without "\n" counts, an empty text after the last "\n"
    // does not. The view stays valid until the next call.
    Next next(std::string_view& line);

  private:
    // Reads more into the buffer after making room; false on a read error.
    bool fill();

    std::size_t m_maxLine;
    std::size_t m_capacity;
    std::size_t m_maxCapacity;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_start = 0;  // the unread text is [m_start, m_end)
    std::size_t m_end = 0;
    std::size_t m_scanned = 0;  // [m_start, m_scanned) holds no "\n"
    int m_fd = -1;
    uid_t m_owner = 0;
    bool m_eof = false;
    bool m_skipping = false;  // inside a line over the limit
};

}  // namespace qx
