#include "e2e/local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace qx::test::e2e {

namespace {

// Above libcurl's upload buffer, so that a head it sends in pieces is read whole.
constexpr std::size_t kMaxHead = 256 * 1024;
constexpr int kStopPollMs = 50;
constexpr int kClientTimeoutSeconds = 5;
constexpr int kEchoPauseMs = 100;

// The value of the head's Authorization field after its scheme word; empty without one.
std::string authorizationCredentials(const std::string& head) {
    const std::string field = "\r\nAuthorization: ";
    const std::size_t start = head.find(field);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t value = head.find(' ', start + field.size());
    const std::size_t end = head.find("\r\n", start + field.size());
    return value < end ? head.substr(value + 1, end - value - 1) : "";
}

// A TCP socket bound to 127.0.0.1 on a free port; its port in *port.
int boundLoopbackSocket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("local server: cannot bind 127.0.0.1");
    }
    *port = ntohs(address.sin_port);
    return fd;
}

SSL_CTX* serverContext(const PemIdentity& identity) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certificateBio =
        BIO_new_mem_buf(identity.certificate.data(), static_cast<int>(identity.certificate.size()));
    BIO* keyBio =
        BIO_new_mem_buf(identity.privateKey.data(), static_cast<int>(identity.privateKey.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    const bool ok = context != nullptr && certificate != nullptr && key != nullptr &&
                    SSL_CTX_use_certificate(context, certificate) == 1 &&
                    SSL_CTX_use_PrivateKey(context, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    BIO_free(certificateBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(context);
        throw std::runtime_error("local server: TLS identity refused");
    }
    return context;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer(int status, const PemIdentity* tls)
    : m_status(status), m_tls(tls != nullptr) {
    // A client that hangs up early must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    if (tls != nullptr) {
        m_context = serverContext(*tls);
    }
    m_listener = boundLoopbackSocket(&m_port);
    if (::listen(m_listener, 16) != 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("local server: cannot listen");
    }
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    releaseAnswers();
    (void)!::write(m_stopPipe[1], "x", 1);
    m_thread.join();
    for (const int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]}) {
        ::close(fd);
    }
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string LocalHttpServer::url(const std::string& userInfo) const {
    return std::string(m_tls ? "https://" : "http://") + (userInfo.empty() ? "" : userInfo + "@") +
           "127.0.0.1:" + std::to_string(m_port) + "/";
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LocalHttpServer::holdAnswers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
}

void LocalHttpServer::releaseAnswers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

void LocalHttpServer::setAnswer(const LocalHttpAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

void LocalHttpServer::serve() {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, kStopPollMs) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            answer(connection);
            ::close(connection);
        }
    }
}

// One request per connection: read the head, answer, close.
void LocalHttpServer::answer(int connection) {
    const timeval timeout{kClientTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int noDelay = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        SSL_set_fd(ssl, connection);
        if (SSL_accept(ssl) != 1) {  // e.g. the client refused our certificate
            SSL_free(ssl);
            return;
        }
    }
    const auto receive = [&](char* buffer, int size) {
        return ssl != nullptr ? SSL_read(ssl, buffer, size)
                              : static_cast<int>(::recv(connection, buffer, size, 0));
    };
    const auto sendAll = [&](const std::string& text) {
        if (ssl != nullptr) {
            SSL_write(ssl, text.data(), static_cast<int>(text.size()));
        } else {
            (void)!::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
        }
    };
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const int n = receive(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    LocalHttpAnswer answer;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
        m_released.wait(lock, [this] { return !m_holding; });
        answer = m_answer;
    }
    if (answer.echoAuthorization) {
        answer.body = "basic=" + authorizationCredentials(head);
        answer.bodyRepeats = 1;
    }
    sendAll("HTTP/1.1 " + std::to_string(m_status) + " " + reasonPhrase(m_status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(answer.body.size() * answer.bodyRepeats) + "\r\nConnection: close\r\n" +
            answer.headers + "\r\n");
    if (answer.echoAuthorization) {
        const std::size_t half = answer.body.size() / 2;
        sendAll(answer.body.substr(0, half));
        // The client reads the first piece on its own (TCP_NODELAY sends it at once).
        std::this_thread::sleep_for(std::chrono::milliseconds(kEchoPauseMs));
        sendAll(answer.body.substr(half));
    } else {
        for (std::size_t i = 0; i < answer.bodyRepeats; ++i) {
            sendAll(answer.body);
        }
    }
    if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
}

RefusingPort::RefusingPort() : m_socket(boundLoopbackSocket(&m_port)) {}

RefusingPort::~RefusingPort() { ::close(m_socket); }

ListeningPort::ListeningPort() : m_socket(boundLoopbackSocket(&m_port)) {
    if (::listen(m_socket, 4) != 0) {
        ::close(m_socket);
        throw std::runtime_error("local port: cannot listen");
    }
}

ListeningPort::~ListeningPort() { ::close(m_socket); }

bool ListeningPort::connected() const {
    pollfd waiting{m_socket, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace qx::test::e2e
