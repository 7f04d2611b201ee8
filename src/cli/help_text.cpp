/*
 * Builds the tool's usage text as one string and prints it. A fixed head of five lines comes
 * first, then each entry of kHelpBlocks in order. Watchdog-only blocks are dropped when the
 * watchdog is excluded. Every other block is kept only when the filter is empty or occurs in the
 * block's text, with both sides lowered by toLowerAscii. printHelp only inverts the 32-bit flag
 * and writes what buildHelpText returns, so the text itself depends on nothing but the three
 * arguments.
 */
#include "cli/help_text.h"

#include <iostream>
#include <vector>

#include "support/text/string_utils.h"

namespace qx {

namespace {

// One group of help lines that the filter keeps or drops as a whole, never line by line.
struct HelpBlock {
    // Tested in buildHelpText before the filter is applied, so even a filter naming the watchdog
    // shows nothing of it when the watchdog is excluded.
    bool watchdogOnly;               // left out on 32-bit systems
    std::vector<const char*> lines;  // each printed with a newline
};

// Blocks in print order. Tabs and trailing blanks are part of the text that users and
// scripts compare against, so the lines are kept exactly as they have always been.
// clang-format off
const std::vector<HelpBlock> kHelpBlocks = {
    {false, {
        "        --info                              Shows product information.                             ",
    }},
    {false, {
        "        --status                            Shows product status.                                  ",
        "        --statusfull                        Shows product status with extra information.                   ",
        "        --adiag                             Shows modules autodiagnostic.                                  ",
        "        --productpaths                      Shows product paths information.                   ",
        "        --version                           Show version\t\t\t\t               ",
        "        --getexcludedpaths                  Show excluded paths\t\t\t               ",
    }},
    {false, {
        "\t\t\t\t\t\t\t\t\t                               ",
        "        --enabledefaultlogs                 (admin required) Set a specific areas set where the are not the less important ones. Enable boot traces but it requieres a service restart.",
        "        --disablelogs                       Disable all logs in kvelhost service.",
        "        --getloglevel                  \t\tGets the product log levels (only areas that generated any trace).",
        "        --getlogmodules                \t\tGets the product log modules.",
        "        --getlogpath                   \t\tGets the product log path.",
        "        --setloglevel                  \t\tSets the product log levels. If set 'module' param, only affect to specific module, not change others.",
        "            --area                     \t\t(optional) Log level area (can be ALL or specific area or regex expression or express multiple areas as 'AREA1|AREA2'). You only can use --area or --module, no both.",
        "            --module                   \t\t(optional) Log level module (specific a module get from --getlogmodules or express multiple modules as 'MODULE1|MODULE2'). You only can use --area or --module, no both.",
        "            --level                    \t\tLog level (can be OFF,FATAL,ERROR,WARN,INFO,DEBUG,TRACE)",
        "        --getlogsize                  \t\tGets the log size for each log file in MB.",
        "        --setlogsize                  \t\tSets the max log size for each log file in MB. The value must be less than 51200 (50GB)",
        "        --getlognumfiles               \t\tGets the num log files.",
        "        --setlognumfiles               \t\tSets the num log files. The value must be between 2 and less than 100",
        "        --setbootlogs                       Activate boot traces(TRUE/FALSE). It's neccesary restart service.",
        "            --restart                     \t(optional) Restart service to complete operation.",
    }},
    {false, {
        "\t\t\t\t\t\t\t\t\t                                ",
        "        --protectionagent\t\t\t\t\t\t\t\t\t\t        ",
        "            --debugtraces                   Activate debug traces(TRUE/FALSE)\t\t                ",
    }},
    // An empty block: with no filter it prints one empty line, with a filter nothing.
    {false, {}},
    // Only where the watchdog family exists (not on 32-bit systems).
    {true, {
        "\t\t\t\t\t\t\t\t\t                                ",
        "        --watchdog\t\t\t\t\t\t\t\t\t\t        ",
        "            --debugtraces                   (admin required) Activate debug traces(TRUE/FALSE).        ",
        "            --debugconsoletraces            (admin required) Activate debug traces(TRUE/FALSE).         ",
    }},
    {false, {
        "\t\t\t\t\t\t\t\t\t                                ",
        "        --report\t\t\t\t\t                                                ",
        "            --showall                  \t\tShows all reports                                       ",
        "            --showdetections           \t\tShows only detection reports                            ",
        "            --showquarantine           \t\tShows only quarantine reports                           ",
        "            --filtername               \t\tShow only values thant filterName exist and the value is the same that --filtervalue",
        "            --filtervalue              \t\tShow only values thant filterName exist and the value is the same that --filtervalue",
        "            --filterfromtimestamp      \t\tShow only values that start in timestamp from --filterfromtimestamp value",
        "            --filtertotimestamp        \t\tShow only values that start in timestamp to --filtertotimestamp value",
        "\t\t\t\t\t\t\t\t\t                                ",
        "        --statistics                   \t\tShow statistics counters\t\t    ",
        "\t\t\t\t\t\t\t\t\t                                ",
    }},
    {false, {
        "        --communications                    ",
        "            --connectivitytest              It does connectivity check. If no set extra params, it does connectivity check through the kvelhostd service.\t\t\t\t        ",
        "                --type                      (optional) Set the connection type to use. Default is 'service'. Values to use ('service', 'libcurl', 'tyxcomms (URL completa)')",
        "                --url                       (optional) Url to navigate (Not used when the --type is 'service'). In that case the test is performed against the kvelhost connectivity test. ",
    }},
    {false, {
        "\t\t\t\t\t\t                                                        ",
        "        --quarantine\t\t\t\t                                                ",
        "            --all                      \t\tShow all quarantine contents (restored and not restored)",
    }},
    {false, {
        "        --actions\t\t\t\t                                                ",
        "            --updateproductadiag\t     \tUpdate product autodiagnostic",
    }},
};
// clang-format on

// A selected block is followed by an empty line.
void appendBlock(const HelpBlock& block, const std::string& lowerFilter, std::string& out) {
    // The block is joined first so the filter searches the same text that would be printed, tabs
    // and padding included.
    std::string text;
    for (const char* line : block.lines) {
        text += line;
        text += '\n';
    }
    // The search runs over the whole joined text, blanks and newlines included. A filter of a
    // single space keeps every block that has lines and drops only the empty one. A filter that
    // spans two lines matches only if it contains the '\n' between them.
    if (lowerFilter.empty() || toLowerAscii(text).find(lowerFilter) != std::string::npos) {
        out += text;
        out += '\n';
    }
}

}  // namespace

// The whole text is rebuilt from kHelpBlocks on each call; nothing is kept between calls.
std::string buildHelpText(const std::string& programName, const std::string& filter,
                          bool includeWatchdog) {
    // 98 columns: "Usage:" is 6 characters plus the 92 spaces added below, so the second head line
    // has the same width as the blank ones.
    const std::string blankLine(98, ' ');
    std::string out;
    out += blankLine + '\n';
    out += "Usage:" + std::string(92, ' ') + '\n';
    out += blankLine + '\n';
    // The program name is used exactly as passed and is not padded, so this head line alone has no
    // fixed width; an empty name leaves just four spaces.
    out += "    " + programName + '\n';
    out += blankLine + '\n';

    // Lowered once here rather than once per block, because appendBlock expects the filter already
    // in lower case and only lowers the block text.
    const std::string lowerFilter = toLowerAscii(filter);
    // Example: with filter "WatchDog" and includeWatchdog true, only the watchdog block contains
    // "watchdog". The output is then the five head lines, that block's four lines and one empty
    // line. With includeWatchdog false it is the five head lines alone.
    for (const HelpBlock& block : kHelpBlocks) {
        if (block.watchdogOnly && !includeWatchdog) {
            continue;
        }
        // A block that fails the filter adds nothing, not even its trailing empty line, so
        // filtered output has no gaps where blocks were dropped.
        appendBlock(block, lowerFilter, out);
    }
    return out;
}

void printHelp(const std::string& programName, const std::string& filter, bool is32BitSystem) {
    // Flushed so the whole help text has left the stream's buffer by the time printHelp returns.
    std::cout << buildHelpText(programName, filter, !is32BitSystem) << std::flush;
}

}  // namespace qx
