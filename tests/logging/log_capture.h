// Test helpers of the logging tests: an appender that keeps every record it receives,
// and the text lines of a log file.
#pragma once

#include <string>
#include <vector>

#include <log4cplus/appender.h>
#include <log4cplus/logger.h>
#include <log4cplus/spi/loggingevent.h>

#include "testsupport/temp_dir.h"

namespace qx::test {

struct CapturedRecord {
    std::string area;
    int level;
    std::string message;
    std::string function;
};

class CaptureAppender : public log4cplus::Appender {
  public:
    ~CaptureAppender() override { destructorImpl(); }
    void close() override {}

    std::vector<CapturedRecord> records;

    // Messages of the records written under one area.
    std::vector<std::string> messagesOf(const std::string& area) const {
        std::vector<std::string> messages;
        for (const CapturedRecord& record : records) {
            if (record.area == area) {
                messages.push_back(record.message);
            }
        }
        return messages;
    }

  protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
        records.push_back(
            {event.getLoggerName(), event.getLogLevel(), event.getMessage(), event.getFunction()});
    }
};

// Adds a capturing appender to the root logger; log4cplus keeps it alive.
inline CaptureAppender& captureRootRecords() {
    auto* appender = new CaptureAppender();
    appender->setName("capture_appender");
    log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(appender));
    return *appender;
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = readFile(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Names of all current areas.
inline std::vector<std::string> currentAreaNames() {
    std::vector<std::string> names;
    for (const log4cplus::Logger& logger : log4cplus::Logger::getCurrentLoggers()) {
        names.push_back(logger.getName());
    }
    return names;
}

}  // namespace qx::test
