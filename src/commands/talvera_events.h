// The agent's event files: --talveraevents switches the agent's writing of them on and off
// (--enabledumpfiles, --disabledumpfiles) and prints them (--showall) as one JSON object with
// one array of events per file, each event's fields named after its id.
#pragma once

#include <string>

namespace qx {

class CTalveraEvents {
  public:
    // Reads the data directory (empty when the deploy configuration has none).
    CTalveraEvents();

    // Prints every kept event of the event files in alternatePath, or in the data
    // directory's "log" folder when it is empty; an empty filterName keeps every event.
    // Files print in name order as they are read, so memory stays flat whatever their size.
    void showInfo(const std::string& filterName, const std::string& filterValue,
                  const std::string& alternatePath) const;

  private:
    std::string m_dataDir;
};

// Switches the agent's event dump files; prints {"RESULT": "OK"} or the error object.
void switchEventDumpFiles(bool enable);

}  // namespace qx
