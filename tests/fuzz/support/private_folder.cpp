/*
 * Makes one temporary folder per process on first use and writes each file the fuzz target needs
 * into it. The folder's path is cached in g_folder, so every later call reuses the same folder. An
 * exit handler, registered once at creation, unlinks the folder's entries and removes it.
 */
#include "support/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qx::fuzz {

namespace {

std::string g_folder;

// g_folder ends in "/", so appending an entry's name gives its path. Only direct entries are
// unlinked, before the now-closed folder is removed.
void removeFolder() {
    if (g_folder.empty()) {
        return;
    }
    if (DIR* folder = ::opendir(g_folder.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                ::unlink((g_folder + name).c_str());
            }
        }
        ::closedir(folder);
    }
    ::rmdir(g_folder.c_str());
}

}  // namespace

// The base is /dev/shm when it exists as a folder, else a non-empty TMPDIR, else /tmp. mkdtemp
// rewrites the trailing XXXXXX in place, hence the writable copy. Failure aborts, because no
// reader could be fed a file.
const std::string& privateFolder() {
    if (g_folder.empty()) {
        struct stat shm;
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm"
                           : tmp != nullptr && *tmp != '\0'                      ? tmp
                                                                                 : "/tmp";
        std::string pattern = base + "/qx-fuzz-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            std::abort();
        }
        g_folder = std::string(buffer.data()) + "/";
        std::atexit(removeFolder);
    }
    return g_folder;
}

std::string writePrivateFile(const std::string& name, const std::string& bytes) {
    const std::string path = privateFolder() + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    // Partial writes resume where they stopped: for 10 bytes, a write of 6 is followed by a write
    // of the remaining 4. A return of zero or an error aborts.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            std::abort();
        }
        done += static_cast<size_t>(written);
    }
    ::close(fd);
    return path;
}

}  // namespace qx::fuzz
