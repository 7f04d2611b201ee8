/*
 * Lowers only the soft RLIMIT_FSIZE and ignores SIGXFSZ, keeping both old settings so the
 * destructor can restore them in reverse order.
 */
#include "testsupport/file_size_limit.h"

#include <stdexcept>

namespace qx::test {

FileSizeLimit::FileSizeLimit(rlim_t limit) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ would by default end the process at the first write past the limit; ignored, that
    // write fails with EFBIG.
    if (::sigaction(SIGXFSZ, &ignore, &m_previousAction) != 0 ||
        ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) != 0) {
        throw std::runtime_error("cannot limit the file size");
    }
    struct rlimit lowered = m_previousLimit;
    lowered.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
        throw std::runtime_error("cannot limit the file size");
    }
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
    ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
}

}  // namespace qx::test
