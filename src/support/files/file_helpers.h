// Small file helpers: existence, a new temporary file in /tmp, whole-file reads and the reading
// and writing of an enciphered file (the user-interface configuration). None of them logs.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/files/rewritten_file.h"

namespace qx {

// True when stat succeeds on the path.
bool pathExists(const std::string& path);

// Writes text (up to its first NUL) to a new file "/tmp/<prefix>XXXXXX" and returns its path;
// empty on any failure, including a null prefix or one containing '/'.
std::string writeTemporaryFile(const std::string& text, const char* prefix);

// Caps of the two readers below; a longer file is refused.
inline constexpr std::size_t kWholeFileMaxBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kEncryptedFileMaxBytes = 16 * 1024 * 1024;

// Whole content of a regular file (bounded_file.h). Empty on failure (missing, unreadable, not a
// regular file, beyond maxBytes, a read error); *ok, when given, tells an empty file from a
// failure.
std::vector<char> readWholeFile(const std::string& path, bool* ok = nullptr,
                                std::size_t maxBytes = kWholeFileMaxBytes);

// Reads through file, as a file root writes back (rewritten_file.h: a regular file of at most
// kEncryptedFileMaxBytes), and deciphers the file at path with the caller's key (ECB,
// zero-extended key) into output, which then ends with a NUL byte. False when the file is missing,
// unreadable or refused (file.refusal() says why) or the cipher refuses it; the output is
// untouched when the file is missing or refused. An empty file gives true and leaves the output
// as it was. A wrong key is not detected: it yields other bytes.
bool readEncryptedFile(RewrittenFile& file, const std::string& path,
                       const std::vector<unsigned char>& key, std::vector<char>& output);

enum class EncryptedWrite {
    kWritten,
    kCipherFailed,  // nothing to encipher (an empty text) or the cipher refused the text
    kWriteFailed,   // the file could not be replaced; it is left as it was
    kTooLarge,      // beyond what readEncryptedFile reads (file.maxBytes()); nothing written
};

// The counterpart of readEncryptedFile: enciphers text whole under the key (ECB, zero-extended
// key, zero-padded to whole blocks) and replaces the file read through file atomically
// (atomic_file.h), keeping an existing file's owner, mode and access ACL; a new file gets
// newFileMode. Enciphered text beyond file.maxBytes() is not written, so that it can be read
// back.
EncryptedWrite writeEncryptedFile(RewrittenFile& file, const std::vector<unsigned char>& key,
                                  const std::string& text, mode_t newFileMode);

}  // namespace qx
