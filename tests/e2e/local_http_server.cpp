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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace qx::test::e2e {

namespace {

// Above libcurl's upload buffer, so that a head it sends in pieces is read whole.
constexpr std::size_t kMaxHead = 256 * 1024;
// The stop pipe wakes poll at once, so this timeout only bounds each wait.
constexpr int kStopPollMs = 50;
// Keeps a silent client from holding the single serving thread longer than this for each read.
constexpr int kClientTimeoutSeconds = 5;
// The time between the two halves of an echoed body.
constexpr int kEchoPauseMs = 100;

// The value of the head's Authorization field after its scheme word; empty without one.
std::string authorizationCredentials(const std::string& head) {
    // The match needs a preceding CRLF and exact case, so the request line itself never matches.
    const std::string field = "\r\nAuthorization: ";
    const std::size_t start = head.find(field);
    if (start == std::string::npos) {
        return "";
    }
    // The space after the scheme word. For "Authorization: Basic abc" the result is "abc"; with no
    // space before the line's end it is empty.
    const std::size_t value = head.find(' ', start + field.size());
    const std::size_t end = head.find("\r\n", start + field.size());
    return value < end ? head.substr(value + 1, end - value - 1) : "";
}

// A TCP socket bound to 127.0.0.1 on a free port; its port in *port.
int boundLoopbackSocket(int* port) {
    // The zero port in the value-initialised address lets the kernel choose one, and getsockname
    // reads back which.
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

// HTTP/2 as the protocol of every connection whose client offers it.
int selectHttp2(SSL* /*ssl*/, const unsigned char** out, unsigned char* outLength,
                const unsigned char* offered, unsigned int offeredLength, void* /*arg*/) {
    // ALPN wire format: a length byte, then the protocol name.
    static const unsigned char kHttp2[] = {2, 'h', '2'};
    unsigned char* selected = nullptr;
    // A client that offers ALPN without h2 gets a fatal alert. A client that offers no ALPN never
    // reaches this callback and is answered over HTTP/1.1.
    if (SSL_select_next_proto(&selected, outLength, kHttp2, sizeof kHttp2, offered,
                              offeredLength) != OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// The pieces of HTTP/2 the server speaks: frames, and HPACK fields as literals that are not
// indexed, their texts without Huffman coding.
constexpr std::size_t kHttp2Preface = 24;
// A frame head is a 24-bit length, a type byte, a flags byte and a 4-byte stream id. 16384 is
// HTTP/2's default maximum frame payload.
constexpr std::size_t kHttp2FrameHead = 9;
constexpr std::size_t kHttp2MaxFrame = 16384;
enum : unsigned char { kData = 0, kHeaders = 1, kSettings = 4, kGoAway = 7, kContinuation = 9 };
// Flags share bits because their meaning depends on the frame type: END_STREAM on DATA and ACK on
// SETTINGS are both 1.
enum : unsigned char { kEndStream = 1, kAck = 1, kEndHeaders = 4, kPadded = 8, kPriority = 32 };

// Example: an empty SETTINGS frame on stream 0 is nine bytes, all zero except the type byte, 4.
std::string http2Frame(unsigned char type, unsigned char flags, std::uint32_t stream,
                       const std::string& payload) {
    const std::size_t size = payload.size();
    std::string frame = {static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                         static_cast<char>(size), static_cast<char>(type),
                         static_cast<char>(flags)};
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>(stream >> shift);
    }
    return frame + payload;
}

// HPACK integer. A value below 2^prefixBits - 1 fits in the prefix. Otherwise the prefix is all
// ones and the rest follows in 7-bit groups, low first, each but the last with the top bit set.
// With prefix 7, value 200 gives 0x7f and then 73.
void hpackInteger(std::string& out, unsigned char high, int prefixBits, std::size_t value) {
    const std::size_t limit = (std::size_t{1} << prefixBits) - 1;
    if (value < limit) {
        out += static_cast<char>(high | value);
        return;
    }
    out += static_cast<char>(high | limit);
    for (value -= limit; value >= 128; value >>= 7) {
        out += static_cast<char>(0x80 | (value & 0x7f));
    }
    out += static_cast<char>(value);
}

void hpackText(std::string& out, const std::string& text) {
    // The H bit stays 0, so the text is sent as plain bytes behind a 7-bit length.
    hpackInteger(out, 0, 7, text.size());
    out += text;
}

void hpackField(std::string& out, const std::string& name, const std::string& value) {
    // A zero byte means a literal field without indexing, whose name follows as a literal.
    out += '\0';
    hpackText(out, name);
    hpackText(out, value);
}

// Reads one certificate and one key from PEM in memory. The local references are freed once the
// context holds its own, and SSL_CTX_free accepts a null context on the failure path.
SSL_CTX* serverContext(const PemIdentity& identity, bool http2) {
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
    if (http2) {
        SSL_CTX_set_alpn_select_cb(context, &selectHttp2, nullptr);
    }
    return context;
}

// Any status other than 200 and 404 gets a generic phrase.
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

LocalHttpServer::LocalHttpServer(int status, const PemIdentity* tls, LocalHttpVersion version)
    : m_status(status), m_tls(tls != nullptr) {
    // A client that hangs up early must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // HTTP/2 is chosen only through ALPN, so it needs TLS.
    if (version == LocalHttpVersion::kHttp2 && tls == nullptr) {
        throw std::runtime_error("local server: HTTP/2 only over HTTPS");
    }
    if (tls != nullptr) {
        m_context = serverContext(*tls, version == LocalHttpVersion::kHttp2);
    }
    m_listener = boundLoopbackSocket(&m_port);
    if (::listen(m_listener, 16) != 0 || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("local server: cannot listen");
    }
    // The thread starts last, after every member serve uses is ready.
    m_thread = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // Releasing first lets a takeAnswer that is held finish, so join below cannot wait forever.
    releaseAnswers();
    (void)!::write(m_stopPipe[1], "x", 1);
    m_thread.join();
    for (const int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]}) {
        ::close(fd);
    }
    // Stays null for a plain server; SSL_CTX_free accepts that.
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string LocalHttpServer::url(const std::string& userInfo) const {
    return std::string(m_tls ? "https://" : "http://") + (userInfo.empty() ? "" : userInfo + "@") +
           "127.0.0.1:" + std::to_string(m_port) + "/";
}

// Returns a copy taken under the lock, because the serving thread appends to the list.
std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// While holding, each request is still recorded, but its answer waits for releaseAnswers.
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

// A request that is already held gets whatever answer is current when it is released, not the one
// current when it arrived.
void LocalHttpServer::setAnswer(const LocalHttpAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

// Connections are served in turn, so a held answer also delays every later connection.
void LocalHttpServer::serve() {
    pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    while (true) {
        // EINTR only restarts the wait; any other poll error ends serving.
        if (::poll(fds, 2, kStopPollMs) < 0 && errno != EINTR) {
            return;
        }
        // Stop takes precedence over a connection that is waiting.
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
    // Also bounds SSL_read and the handshake, since they read through this socket.
    const timeval timeout{kClientTimeoutSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int noDelay = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        SSL_set_fd(ssl, connection);
        // A failed handshake is dropped without recording a request.
        if (SSL_accept(ssl) != 1) {  // e.g. the client refused our certificate
            SSL_free(ssl);
            return;
        }
    }
    if (ssl != nullptr) {
        const unsigned char* protocol = nullptr;
        unsigned int protocolLength = 0;
        SSL_get0_alpn_selected(ssl, &protocol, &protocolLength);
        // Only when ALPN chose exactly "h2"; everything else falls through to HTTP/1.1.
        if (protocolLength == 2 && protocol[0] == 'h' && protocol[1] == '2') {
            answerHttp2(ssl);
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
    // Reads until the blank line or the size limit. A request body is not awaited, and a closed or
    // timed-out read ends the loop with what arrived.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const int n = receive(buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // The recorded head drops the blank line and anything after it; without a blank line, all
    // input is recorded.
    LocalHttpAnswer answer = takeAnswer(head.substr(0, head.find("\r\n\r\n")));
    // The echo replaces the body, and bodyRepeats becomes 1 so that Content-Length matches.
    if (answer.echoAuthorization) {
        answer.body = "basic=" + authorizationCredentials(head);
        answer.bodyRepeats = 1;
    }
    // Content-Length is the body's size times bodyRepeats. answer.headers is inserted as written,
    // so each of its lines must end in CRLF.
    sendAll("HTTP/1.1 " + std::to_string(m_status) + " " + reasonPhrase(m_status) +
            "\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(answer.body.size() * answer.bodyRepeats) + "\r\nConnection: close\r\n" +
            answer.headers + "\r\n");
    if (answer.echoAuthorization) {
        // Splitting the body lets a test check that the client joins a body read in two pieces.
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

// The head is recorded before the wait, so requests() lists a request whose answer is still held.
LocalHttpAnswer LocalHttpServer::takeAnswer(const std::string& head) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back(head);
    m_released.wait(lock, [this] { return !m_holding; });
    return m_answer;
}

// One request on stream 1: the client's preface and frames up to the end of its header block,
// then the server's settings, the answer's head and body, and the end of the connection, which
// is read until the client closes it (so that no answer byte is lost to a reset).
void LocalHttpServer::answerHttp2(void* connection) {
    SSL* ssl = static_cast<SSL*>(connection);
    std::string input;
    char buffer[4096];
    const auto have = [&](std::size_t size) {
        while (input.size() < size) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            input.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };
    std::string block;
    // The client's 24-byte preface is skipped unchecked, and frames other than HEADERS and
    // CONTINUATION, such as SETTINGS, are stepped over.
    for (std::size_t at = kHttp2Preface;;) {
        if (!have(at + kHttp2FrameHead)) {
            return;
        }
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(input[at + i]); };
        // The 24-bit payload length from the first three bytes of the frame head.
        const std::size_t length = std::size_t{byte(0)} << 16 | std::size_t{byte(1)} << 8 | byte(2);
        const unsigned char type = byte(3);
        const unsigned char flags = byte(4);
        if (!have(at + kHttp2FrameHead + length)) {
            return;
        }
        if (type == kHeaders || type == kContinuation) {
            std::string payload = input.substr(at + kHttp2FrameHead, length);
            // The pad-length byte comes first, the padding last, and a length larger than the
            // payload trims it all.
            if (type == kHeaders && (flags & kPadded) != 0 && !payload.empty()) {
                // the padding's length, then the block, then the padding
                const std::size_t padding = static_cast<unsigned char>(payload[0]);
                payload.erase(0, 1);
                payload.resize(payload.size() - std::min(padding, payload.size()));
            }
            // Comes after the padding is removed, because the priority fields follow the
            // pad-length byte.
            if (type == kHeaders && (flags & kPriority) != 0) {
                payload.erase(0, std::min<std::size_t>(5, payload.size()));  // its stream weight
            }
            block += payload;
            if ((flags & kEndHeaders) != 0) {
                break;
            }
        }
        at += kHttp2FrameHead + length;
    }
    // The header block is recorded as raw HPACK bytes, not decoded.
    const LocalHttpAnswer answer = takeAnswer(block);
    std::string body;
    for (std::size_t i = 0; i < answer.bodyRepeats; ++i) {
        body += answer.body;
    }
    std::string fields;
    hpackInteger(fields, 0, 4, 8);  // ":status", the static table's eighth name
    // The status as a literal value behind the indexed name.
    hpackText(fields, std::to_string(m_status));
    hpackField(fields, "content-type", "text/plain");
    hpackField(fields, "content-length", std::to_string(body.size()));
    // Each CRLF-separated line becomes one field. A line without a colon is skipped, leading
    // spaces of the value are dropped, and the name is kept as written; "X-A:  v" gives "X-A" and
    // "v".
    for (std::size_t start = 0, end; start < answer.headers.size(); start = end + 2) {
        end = answer.headers.find("\r\n", start);
        end = end == std::string::npos ? answer.headers.size() : end;
        const std::string line = answer.headers.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            hpackField(fields, line.substr(0, colon),
                       value == std::string::npos ? "" : line.substr(value));
        }
    }
    // The server's empty SETTINGS, the acknowledgement of the client's, and the answer head on
    // stream 1.
    std::string output = http2Frame(kSettings, 0, 0, "") + http2Frame(kSettings, kAck, 0, "") +
                         http2Frame(kHeaders, kEndHeaders, 1, fields);
    std::size_t sent = 0;
    // A do-while so that an empty body still sends one empty DATA frame carrying END_STREAM. A
    // 40000-byte body goes as 16384, 16384 and 7232 bytes, and only the last piece is flagged.
    do {
        const std::string piece = body.substr(sent, kHttp2MaxFrame);
        sent += piece.size();
        output += http2Frame(kData, sent == body.size() ? kEndStream : 0, 1, piece);
    } while (sent < body.size());
    // GOAWAY naming stream 1 as the last one handled, with no error.
    output += http2Frame(kGoAway, 0, 0, std::string("\0\0\0\1\0\0\0\0", 8));
    SSL_write(ssl, output.data(), static_cast<int>(output.size()));
    // Reads until the client closes, so that closing first cannot reset away unread answer bytes.
    while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
    }
    SSL_shutdown(ssl);
}

// Bound but never listening, so connections to this port are refused while the object keeps the
// port taken.
RefusingPort::RefusingPort() : m_socket(boundLoopbackSocket(&m_port)) {}

RefusingPort::~RefusingPort() { ::close(m_socket); }

// Listens but never accepts: the kernel completes connections into the backlog of 4.
ListeningPort::ListeningPort() : m_socket(boundLoopbackSocket(&m_port)) {
    if (::listen(m_socket, 4) != 0) {
        ::close(m_socket);
        throw std::runtime_error("local port: cannot listen");
    }
}

ListeningPort::~ListeningPort() { ::close(m_socket); }

bool ListeningPort::connected() const {
    pollfd waiting{m_socket, POLLIN, 0};
    // A zero timeout gives true as soon as a connection waits in the backlog.
    return ::poll(&waiting, 1, 0) > 0;
}

}  // namespace qx::test::e2e
