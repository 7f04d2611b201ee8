#include "support/file_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>

#include "support/aes_cipher.h"

namespace qx {

namespace {

// Writes all of [data, data + size) through fd, resuming after partial writes and signals.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly size bytes; false on an error or when the file ends early.
bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// O_NONBLOCK: opening a FIFO must not hang; anything but a regular file is refused after fstat.
bool readRegularFile(const std::string& path, std::vector<char>& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    bool ok = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0) {
        try {
            content.resize(static_cast<std::size_t>(st.st_size));
            ok = readAll(fd, content.data(), content.size());
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) {
        content.clear();
    }
    return ok;
}

}  // namespace

bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string writeTemporaryFile(const std::string& text, const char* prefix) {
    // The prefix is part of a file name: a '/' would move the file out of /tmp.
    if (prefix == nullptr || std::strchr(prefix, '/') != nullptr) {
        return std::string();
    }
    std::string name = std::string("/tmp/") + prefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return std::string();
    }
    // Written through the descriptor mkstemp opened: reopening by name could reach another file.
    const bool written = writeAll(fd, text.c_str(), std::strlen(text.c_str()));
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(name.c_str());
        return std::string();
    }
    return name;
}

std::vector<char> readWholeFile(const std::string& path, bool* ok) {
    std::vector<char> content;
    const bool read = readRegularFile(path, content);
    if (ok != nullptr) {
        *ok = read;
    }
    return content;
}

bool readEncryptedFile(const std::string& path, const std::vector<unsigned char>& key,
                       std::vector<char>& output) {
    if (::access(path.c_str(), F_OK) != 0) {
        return false;
    }
    bool read = false;
    const std::vector<char> raw = readWholeFile(path, &read);
    if (!read) {
        return false;
    }
    if (raw.empty()) {
        return true;  // nothing deciphered: the output stays exactly as it was
    }
    const std::vector<unsigned char> cipherText(raw.begin(), raw.end());
    if (!decryptBufferWithKey(key, cipherText, output)) {
        return false;
    }
    if (!output.empty() && output.back() != '\0') {
        output.push_back('\0');
    }
    return true;
}

}  // namespace qx
