/*
 * Switches one named protection on or off. runProtections picks --enable or --disable and the word
 * after it. switchProtection looks the name up in a fixed table of kit setters and calls the match
 * on the process's kit handle. printProtectionResult then prints success, or an InternalError
 * naming the protection and the requested value. An unknown name prints InvalidParameters without
 * any kit call.
 */
#include "commands/protections.h"

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "kit/advanced_protection.h"
#include "kit/antivirus.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// Pairs an accepted command word with the kit setter that switches that protection.
struct Protection {
    const char* name;  // compared exactly, case-sensitive
    int (*switchOn)(KitHandle& handle, bool on);
};

const Protection kProtections[] = {
    {"av-protection", &setAntivirusEnabled},
    {"tv-protection", &setTalveraEnabled},
    {"edr-protection", &setEventAgEnabled},
};

void switchProtection(const std::string& name, bool enable) {
    // The search is linear and the first matching name wins. A match returns after printing, so
    // the unknown-name error below is reached only when no entry matched.
    for (const Protection& protection : kProtections) {
        if (name == protection.name) {
            const int code = protection.switchOn(*getKitHandle(), enable);
            // Zero is success. Any other code is logged as is, but the printed error carries
            // extended code 0, not this code.
            if (code != 0) {
                TRACE_LOG(ERROR, "Cannot switch %s: %d", protection.name, code);
            }
            printProtectionResult(name, enable, code == 0);
            return;
        }
    }
    printErrorFormat(status::kInvalidParameters, 0, "The protection %s is not known", name.c_str());
}

}  // namespace

void enableProtection(const std::string& name) { switchProtection(name, true); }

void disableProtection(const std::string& name) { switchProtection(name, false); }

// ok selects the output, and enable appears only in the failure text. For example, a failed
// disable of tv-protection prints Cannot set the protection "tv-protection" with value "FALSE".
void printProtectionResult(const std::string& name, bool enable, bool ok) {
    if (ok) {
        printJson({{"PROTECTION", name}, {"RESULT", "OK"}});
        return;
    }
    printErrorFormat(status::kInternalError, 0,
                     "Cannot set the protection \"%s\" with value \"%s\"", name.c_str(),
                     enable ? "TRUE" : "FALSE");
}

void runProtections(const CommandContext& context) {
    // --enable wins when both are given.
    if (context.has("--enable")) {
        // A --enable with no word after it gives null here and is refused with its own text.
        const char* name = context.value("--enable");
        if (name == nullptr) {
            printError(status::kInvalidParameters, "Invalid param. In not set protection to enable",
                       0);
            return;
        }
        // The name goes straight to the table lookup, which refuses any word that is not one of
        // the three names.
        enableProtection(name);
        return;
    }
    if (context.has("--disable")) {
        const char* name = context.value("--disable");
        if (name == nullptr) {
            printError(status::kInvalidParameters,
                       "Invalid param. In not set protection to disable", 0);
            return;
        }
        disableProtection(name);
        return;
    }
    printError(status::kInvalidParameters,
               "Invalid param. In not a valid subparam to --protections", 0);
}

}  // namespace qx
