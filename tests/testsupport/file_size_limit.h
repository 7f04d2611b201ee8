// Makes file writes fail for the lifetime of the object: writes beyond limit bytes get EFBIG
// (SIGXFSZ is ignored meanwhile). Restores the previous limit and signal action afterwards.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace qx::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit m_previousLimit;
    struct sigaction m_previousAction;
};

}  // namespace qx::test
