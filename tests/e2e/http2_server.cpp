/*
 * Runs nghttpd as a child process serving h2 over TLS on a loopback port, with the given key and
 * certificate and a one-file document root written into a temporary folder. The constructor picks
 * the port, forks the server with standard input from /dev/null and both output streams into a
 * log, then polls until it accepts a connection. url builds addresses to that port, and frames
 * reads the log back. The destructor sends SIGTERM and waits under the kill limit.
 */
#include "e2e/http2_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testsupport/kill_limit.h"

namespace qx::test::e2e {

namespace {

// Tried in order; the first one that is executable is used.
constexpr const char* kProgramCandidates[] = {"/usr/sbin/nghttpd", "/usr/bin/nghttpd"};
constexpr auto kStartTimeout = std::chrono::seconds(20);

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A port of 127.0.0.1 that was free a moment ago.
int freeLoopbackPort() {
    // Binding port 0 lets the kernel choose a port, and getsockname reads the chosen one back
    // before the socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("nghttpd: no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// A single connect attempt, which succeeds only once something listens on the port.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

}  // namespace

std::string Http2Server::programPath() {
    for (const char* candidate : kProgramCandidates) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

Http2Server::Http2Server(const PemIdentity& identity) {
    const std::string program = programPath();
    if (program.empty()) {
        throw std::runtime_error("nghttpd is not installed");
    }
    const std::string key = m_dir.write("server.key", identity.privateKey);
    const std::string certificate = m_dir.write("server.crt", identity.certificate);
    m_dir.write("htdocs/index.html", "h2\n");
    const std::string log = m_dir.file("nghttpd.log");
    m_port = freeLoopbackPort();
    // After the options, nghttpd takes the port, key file and certificate file as positional
    // arguments, in that order.
    const std::vector<std::string> words = {program,
                                            "--verbose",
                                            "--address=127.0.0.1",
                                            "--htdocs=" + m_dir.file("htdocs"),
                                            std::to_string(m_port),
                                            key,
                                            certificate};
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // O_TRUNC gives each server an empty log, so frames() shows only this server's output.
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        throw std::runtime_error("nghttpd: cannot open its streams");
    }
    char* const environment[] = {nullptr};
    // In the child, descriptors 0 to 2 are redirected and close_range then closes every descriptor
    // from 3 up, so nghttpd inherits only its three standard streams; any failure exits with 127.
    m_server = std::make_unique<KeptProcess>([&] {
        if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
            ::_exit(127);
        }
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execve(program.c_str(), argv.data(), environment);
        ::_exit(127);
    });
    ::close(output);
    ::close(input);
    if (m_server->pid() < 0) {
        throw std::runtime_error("nghttpd: cannot fork");
    }
    // Every 10 ms this checks, without waiting, whether the child has ended, so a server that dies
    // at start fails at once with its log instead of waiting out the 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!accepts(m_port)) {
        int status = 0;
        if (m_server->waitForEnd(std::chrono::milliseconds(0), &status)) {
            throw std::runtime_error("nghttpd ended at start: " + readFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("nghttpd does not accept connections: " + readFile(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Http2Server::~Http2Server() {
    // Guards against signalling when no child was forked.
    if (m_server && m_server->pid() > 0) {
        ::kill(m_server->pid(), SIGTERM);
        bool killed = false;
        waitWithKillLimit(*m_server, kDefaultKillLimit, &killed);
    }
}

std::string Http2Server::url(const std::string& userInfo) const {
    return "https://" + (userInfo.empty() ? std::string() : userInfo + "@") +
           "127.0.0.1:" + std::to_string(m_port) + "/";
}

// Rereads the whole log on each call, so it includes everything nghttpd has written so far.
std::string Http2Server::frames() const { return readFile(m_dir.file("nghttpd.log")); }

}  // namespace qx::test::e2e
