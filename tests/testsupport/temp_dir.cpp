/*
 * Implements a scratch folder, a working-folder guard and small file helpers for tests. TempDir
 * makes a unique folder with mkdtemp and removes it recursively on destruction; write builds its
 * path with file and goes through writeFile. WorkingFolder keeps a descriptor of the previous
 * folder, so its destructor can return there with fchdir.
 */
#include "testsupport/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qx::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "qx-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored, so the destructor never throws.
    fs::remove_all(m_path, ignored);
}

WorkingFolder::WorkingFolder(const std::string& path)
    : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_previous < 0) {
        throw std::runtime_error("the working folder cannot be opened");
    }
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (::chdir(path.c_str()) != 0) {
        ::close(m_previous);
        throw std::runtime_error("cannot enter " + path);
    }
}

WorkingFolder::~WorkingFolder() {
    // Nothing to be done where it fails: the folder was there when this began.
    static_cast<void>(::fchdir(m_previous));
    ::close(m_previous);
}

std::string TempDir::file(const std::string& relative) const { return m_path + "/" + relative; }

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    const std::string full = file(relative);
    writeFile(full, content);
    return full;
}

void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream's state covers a failed open as well as a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Any other error drops what was already read, so a partial read never passes for the
        // whole content.
        if (got < 0) {
            text.clear();  // a process gone between the open and the read, say
            break;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    // readdir's order is unspecified, so sorting gives the same result for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qx::test
