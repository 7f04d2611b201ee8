// A scratch folder for one test, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

namespace qx::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Absolute path, without a trailing slash.
    const std::string& path() const { return m_path; }
    // path() + "/" + relative
    std::string file(const std::string& relative) const;
    // Writes the file (creating missing parent folders) and returns its full path.
    std::string write(const std::string& relative, const std::string& content) const;

  private:
    std::string m_path;
};

// The process's working folder is `path` while this lives, and the one before once it ends,
// however the test returns: a later test of the same process never runs in a folder already
// removed (where a shell it starts complains that getcwd() failed). Throws when either folder
// cannot be entered.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    int m_previous;
};

// Writes a file at any path (creating missing parent folders); throws on failure.
void writeFile(const std::string& path, const std::string& content);
// Whole content of a file; empty when it cannot be read. Read without streams, so that a /proc
// file of a process reaped meanwhile reads empty rather than throwing.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names in a folder other than "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> folderEntries(const std::string& folder);

}  // namespace qx::test
