// A small HTTP or HTTPS server on 127.0.0.1 for end-to-end cases of the tool's URL tests:
// it answers every request with one fixed status and keeps the request heads it read. Over
// HTTPS it may speak HTTP/2, for answers whose header fields no ready-made server sends.
#pragma once

#include <cstddef>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/test_certificates.h"

namespace qx::test::e2e {

// What the server answers besides its status line.
struct LocalHttpAnswer {
    // Header lines added to the fixed ones, each ending in "\r\n". Over HTTP/2 each line is
    // one "name: value" field (a line without a colon is left out); the client drops a name
    // with capitals, as HTTP/2 asks.
    std::string headers;
    std::string body = "local test server\n";
    std::size_t bodyRepeats = 1;  // the body is sent this many times over, as one stream
    // The body is "basic=" and the value of the request's Authorization field after its
    // scheme, sent in two writes with a pause between them, as an echo service may (HTTP/1.1).
    bool echoAuthorization = false;
};

enum class LocalHttpVersion {
    kHttp11,
    kHttp2,  // over HTTPS only, chosen through ALPN; a body of at most 64 KiB (one window)
};

class LocalHttpServer {
  public:
    // Plain HTTP, or HTTPS with the given identity, on a free port of 127.0.0.1.
    explicit LocalHttpServer(int status, const PemIdentity* tls = nullptr,
                             LocalHttpVersion version = LocalHttpVersion::kHttp11);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return m_port; }
    // "http[s]://[userInfo@]127.0.0.1:<port>/"
    std::string url(const std::string& userInfo = "") const;
    // The head of every request read so far (request line and header lines; over HTTP/2 its
    // header block as sent, HPACK-encoded).
    std::vector<std::string> requests() const;
    // While held, a request is read and recorded but not answered, so that its client stays
    // in the middle of its transfer; releasing (or the end of the server) answers it.
    void holdAnswers();
    void releaseAnswers();
    // The answer to later requests.
    void setAnswer(const LocalHttpAnswer& answer);

  private:
    void serve();
    void answer(int connection);
    // Records the request's head and waits while answers are held; the answer to give.
    LocalHttpAnswer takeAnswer(const std::string& head);
    void answerHttp2(void* ssl);

    int m_status;
    bool m_tls;
    void* m_context = nullptr;  // SSL_CTX for HTTPS
    int m_listener = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    std::vector<std::string> m_requests;
    LocalHttpAnswer m_answer;
    std::thread m_thread;
};

// A port of 127.0.0.1 held bound but not listening, so that connecting to it is refused.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

  private:
    int m_socket = -1;
    int m_port = 0;
};

// A port of 127.0.0.1 listening without ever accepting, to tell whether anything connected.
class ListeningPort {
  public:
    ListeningPort();
    ~ListeningPort();
    ListeningPort(const ListeningPort&) = delete;
    ListeningPort& operator=(const ListeningPort&) = delete;
    int port() const { return m_port; }
    // A connection is waiting to be accepted (the kernel completes it without us).
    bool connected() const;

  private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace qx::test::e2e
