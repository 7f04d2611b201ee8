/*
 * Wraps small file tasks: a stat check, a temporary file created with mkstemp, whole-file reads
 * through the bounded reader, and enciphered files read and written through a RewrittenFile.
 * Failures come back as empty values, false or an EncryptedWrite code.
 */
#include "support/files/file_helpers.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "support/crypto/aes_cipher.h"
#include "support/files/bounded_file.h"
#include "support/files/fd_io.h"

namespace qx {

bool pathExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string writeTemporaryFile(const std::string& text, const char* prefix) {
    // The prefix is part of a file name: a '/' would move the file out of /tmp.
    if (prefix == nullptr || std::strchr(prefix, '/') != nullptr) {
        return std::string();
    }
    // mkstemp replaces the six trailing X characters in place, so name becomes the created file's
    // path.
    std::string name = std::string("/tmp/") + prefix + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return std::string();
    }
    // Written through the descriptor mkstemp opened: reopening by name could reach another file.
    const bool written = writeAllToFd(fd, text.c_str(), std::strlen(text.c_str()));
    // A close failure counts too, since some write errors are only reported at close; the
    // half-written file is then removed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(name.c_str());
        return std::string();
    }
    return name;
}

std::vector<char> readWholeFile(const std::string& path, bool* ok, std::size_t maxBytes) {
    std::string text;
    // Only success or failure leaves this function; the reason for a failure is dropped.
    const bool read = readRegularFile(path, maxBytes, text).ok();
    if (ok != nullptr) {
        *ok = read;
    }
    return std::vector<char>(text.begin(), text.end());
}

bool readEncryptedFile(RewrittenFile& file, const std::string& path,
                       const std::vector<unsigned char>& key, std::vector<char>& output) {
    std::string raw;
    if (!file.read(path, kEncryptedFileMaxBytes, raw).ok()) {
        return false;
    }
    if (raw.empty()) {
        return true;  // nothing deciphered: the output stays exactly as it was
    }
    // decryptBufferWithKey takes unsigned bytes, hence the copy of the raw text.
    const std::vector<unsigned char> cipherText(raw.begin(), raw.end());
    if (!decryptBufferWithKey(key, cipherText, output)) {
        return false;
    }
    // A plaintext that already ends in a zero byte, such as zero padding, gets no second one.
    if (!output.empty() && output.back() != '\0') {
        output.push_back('\0');
    }
    return true;
}

EncryptedWrite writeEncryptedFile(RewrittenFile& file, const std::vector<unsigned char>& key,
                                  const std::string& text, mode_t newFileMode) {
    std::vector<char> cipherText;
    // An empty cipher text is rejected too, as readEncryptedFile treats an empty file as nothing
    // to decipher.
    if (!encryptBufferWithKey(key, std::vector<unsigned char>(text.begin(), text.end()),
                              cipherText) ||
        cipherText.empty()) {
        return EncryptedWrite::kCipherFailed;
    }
    if (cipherText.size() > file.maxBytes()) {
        return EncryptedWrite::kTooLarge;
    }
    if (!file.replace(std::string(cipherText.begin(), cipherText.end()), newFileMode)) {
        return EncryptedWrite::kWriteFailed;
    }
    return EncryptedWrite::kWritten;
}

}  // namespace qx
