// nghttpd (Debian's nghttp2-server) serving HTTPS with HTTP/2 on a free port of 127.0.0.1 with
// a given identity, for URL tests that need a server speaking h2. Its verbose record of the
// frames it received is kept for the test to read.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "e2e/test_certificates.h"
#include "testsupport/kept_process.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {

class Http2Server {
  public:
    // The nghttpd program, or empty when it is not installed.
    static std::string programPath();

    // Starts nghttpd and returns once it accepts connections; throws when it cannot.
    explicit Http2Server(const PemIdentity& identity);
    ~Http2Server();
    Http2Server(const Http2Server&) = delete;
    Http2Server& operator=(const Http2Server&) = delete;

    // "https://[userInfo@]127.0.0.1:<port>/"
    std::string url(const std::string& userInfo = "") const;
    // What nghttpd printed so far: the frames and header fields it received and sent.
    std::string frames() const;

  private:
    TempDir m_dir;
    std::unique_ptr<KeptProcess> m_server;
    int m_port = 0;
};

}  // namespace qx::test::e2e
