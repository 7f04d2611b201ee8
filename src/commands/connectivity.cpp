/*
 * Carries out the --communications command. runCommunications picks the connectivity test or the
 * internet status by the whitelist. The connectivity test either asks the agent through the kit
 * handle, or, for the libcurl or tyxcomms type, takes --url as a secret and hands it to the
 * matching transfer. Agent failures print {"Result": "FAILED"}.
 */
#include "commands/connectivity.h"

#include <cstring>

#include "commands/handlers.h"
#include "commands/option_values.h"
#include "kit/communications.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_ANTIVIRUS");

namespace qx {

namespace {

constexpr const char* kServiceType = "service";
constexpr const char* kLibcurlType = "libcurl";
constexpr const char* kTyxCommsType = "tyxcomms";

void printFailed() { printJson({{"Result", "FAILED"}}); }

void runConnectivityTest(const CommandContext& context) {
    const char* type = context.value("--type");
    // A missing --type, or "service", means the agent's own check, and no --url is needed then.
    if (type == nullptr || std::strcmp(type, kServiceType) == 0) {
        showConnectivityTest();
        return;
    }
    constexpr char kMissingUrl[] = "Invalid param. It must be include the url to navigate";
    // From here on the process list shows the URL as the report does, in the word main left
    // as zeros; the tests read the copy main took.
    const auto shownUrl = [](const char* url) {
        std::string error;
        std::string detail;
        // A failed libcurl load drops its error text here; shownTransferUrl then shows any URL
        // holding an "@" as the mask alone.
        return shownTransferUrl(loadCurl(&error, &detail), url);
    };
    SecretBytes url;
    if (!takeSecretText(context, "--url", kMissingUrl, kMissingUrl, shownUrl, &url)) {
        return;
    }
    // The type is compared only after the URL is taken, so an unknown --type reaches the last
    // branch only when a URL was given.
    if (std::strcmp(type, kLibcurlType) == 0) {
        navigateTo(url.chars());
    } else if (std::strcmp(type, kTyxCommsType) == 0) {
        navigateWithTyxCommsTo(url.chars());
    } else {
        printError(status::kInvalidParameters, "Invalid param. The --type param is not valid", 0);
    }
}

}  // namespace

void showConnectivityTest() {
    nlohmann::json answer;
    // Any nonzero return is a failure, and whatever the answer holds is not printed.
    if (getConnectivityStatus(*getKitHandle(), &answer) != 0) {
        TRACE_LOG(ERROR, "Error getting connectivity status");
        printFailed();
        return;
    }
    TRACE_LOG(DEBUG, "Show connectivity status");
    printJson(answer);  // an empty answer leaves null, printed as it is
}

void showInternetConnectionStatus() {
    bool connected = false;
    if (getInternetConnectionStatus(*getKitHandle(), &connected) != 0) {
        TRACE_LOG(ERROR, "Error getting internet connection status");
        printFailed();
        return;
    }
    TRACE_LOG(DEBUG, "Show internet connection status");
    printJson({{"RESULT", connected}});
}

// With neither sub-command granted nothing is printed.
void runCommunications(const CommandContext& context) {
    // The connectivity test is tried first, so when both pairs are granted and both words are
    // given, only it runs.
    if (context.isSubOptionGranted("--communications", "--connectivitytest")) {
        runConnectivityTest(context);
    } else if (context.isSubOptionGranted("--communications", "--internetstatus")) {
        showInternetConnectionStatus();
    }
}

}  // namespace qx
