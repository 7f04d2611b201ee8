// Readers of the installer's files: deploy.conf (installation and data directories, any
// key) and buildinfo.txt, each read whole through the bounded reader (regular files of at
// most 64 KiB). deploy.conf is read only when root owns it and no group or others may write
// it. Nothing here logs or throws; a missing or refused file or key gives false or an empty
// text. The directory getters cache a non-empty value for the life of the process.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

inline constexpr char kDeployConfigPath[] = "/etc/endpoint-security/endpoint/deploy.conf";
inline constexpr unsigned kDeployValueMaxSize = 4096;

// The first line of text that begins with prefix, as offsets [begin, end) into text; lines
// end at a line feed (not part of the line) or at the end of the text, and are taken byte for
// byte (nothing trimmed, a carriage return stays). False when no line begins with prefix.
bool findLineInText(const std::string& text, const std::string& prefix, std::size_t& begin,
                    std::size_t& end);

// Finds the first line of filePath (a deploy configuration, so root's alone) that begins with
// key and copies the rest of the line (after keyLength bytes, untrimmed) into buffer: at most
// size - 1 bytes, then zero bytes up to size, so the text is always terminated. False when the
// file cannot be read or is refused, or no line begins with key (the buffer is then untouched).
bool readKeyFromFile(const char* filePath, const char* key, unsigned long keyLength, char* buffer,
                     unsigned long size);
bool readInstallDir(char* buffer, unsigned size);  // "INSTALL_DIR=" of deploy.conf
bool readDataDir(char* buffer, unsigned size);     // "DATA_DIR=" of deploy.conf

// The value of key in deployConfigPath, at most kDeployValueMaxSize bytes, with a "/"
// appended when it is not empty and does not end in one; empty when the file or key is
// missing. The uncached reader behind getInstallDir and getDataDir.
std::string readDirectoryFromFile(const std::string& deployConfigPath, const std::string& key);

// The rest of the first "<name>=" line of deploy.conf, read anew on every call; when that
// is empty, "/opt/torvo-security/endpoint" for INSTALL_DIR, "/var/opt/torvo-security/endpoint"
// for DATA_DIR and empty for any other name.
std::string getDeployConfigValue(const std::string& name,
                                 const std::string& deployConfigPath = kDeployConfigPath);

// Installation and data directories with a trailing "/", or empty; cached once non-empty.
std::string getInstallDir();
std::string getDataDir();

// getDataDir() + "log/", creating that folder (mode 0775) when missing.
std::string getLogDir();
// dataDir + "log/", creating that folder (mode 0775) when missing, in the data folder as the
// safe walk reaches it (support/files/safe_walk.h). A relative one is made absolute from the
// folder the tool started in (support/files/starting_folder.h).
std::string makeLogDir(const std::string& dataDir);
// The tool's own trace file, shared with the command kit: getLogDir() + "qx-tool-support.log".
std::string toolLogFilePath();

// The DATA_DIR of deploy.conf, read now and never cached, followed by "watchdog/cfgFile.cfg";
// empty when DATA_DIR is missing or not an absolute path.
std::string getWatchdogConfigPath(const std::string& deployConfigPath = kDeployConfigPath);

// Text after the last space of the first line of buildinfo.txt (in the installation
// directory) that begins with "Version:" / "Changeset:"; empty when there is none.
std::string getBuildVersion();
std::string getBuildChangeset();
// The same for any build record file and line prefix. The file is read as root reads one others
// may have put there (checked_file.h: readCheckedFile); a refused one is said on standard error.
std::string readBuildInfoValue(const std::string& buildInfoPath, const std::string& key);

}  // namespace qx
