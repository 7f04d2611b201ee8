// The file output of the trace: a log4cplus appender that writes to a descriptor opened
// through the tool's checked open (log_file_opener.h) and rolls over inside the folder it
// opened, by descriptor, so that no name is ever opened or renamed outside the checks.
#pragma once

#include <string>

#include <log4cplus/appender.h>

#include "logging/log_file_opener.h"

namespace qx::logging {

// The opener every later file output uses; the module keeps a copy.
void setCheckedLogFileOpener(const LogFileOpener& opener);

// The one line on standard error that says the file output is off: "qx-tools: file traces are
// off: <file and reason>", escaped as a trace line (the path comes from deploy.conf).
void tellFileTracesOff(const std::string& fileAndReason);

// The most backups a rollover keeps, whatever TORVO_TRACING_MAX_LOG_FILES_BACKUPS says: each
// rollover renames every kept backup, so a count of billions would stall the tool for hours.
constexpr int kMaxLogBackups = 1000;

class CheckedFileAppender : public log4cplus::Appender {
  public:
    // Opens path's folder and then the file through the opener set above. Null when there is
    // no opener or either open is refused; the reason is then in *error. maxBackupIndex is
    // taken within 1..kMaxLogBackups.
    // Without immediate flush records are kept back until about a stream buffer's worth has
    // gathered, and written at the latest when the output closes.
    static log4cplus::SharedAppenderPtr open(const std::string& path, long maxFileSize,
                                             int maxBackupIndex, bool immediateFlush,
                                             std::string* error);
    ~CheckedFileAppender() override;

    void close() override;

  protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override;

  private:
    CheckedFileAppender(int folderFd, int fileFd, std::string name, std::string path,
                        long maxFileSize, int maxBackupIndex, bool immediateFlush);
    // Writes what is kept back, then rolls over when the file has reached its size. A write
    // that fails (a full file system, the file-size limit) ends the output, said once; the
    // file keeps only the records written whole.
    void flushPending();
    // Closes the file for good and says so on standard error.
    void stopOutput(int writeError);
    // Renames the file to name.1 (older backups one further, the oldest dropped) and opens a
    // new one; when the name no longer holds the file or the rename is refused, empties the
    // file instead.
    void rollOver();

    int m_folderFd;
    int m_fileFd;
    const std::string m_name;  // in the folder
    const std::string m_path;  // for the message when the output stops
    const long m_maxFileSize;
    const int m_maxBackupIndex;
    const bool m_immediateFlush;
    std::string m_pending;  // records not written yet (no immediate flush)
};

}  // namespace qx::logging
