// A minimal caller of the command kit, run by the end-to-end harness inside its namespace:
// finds the kit through deploy.conf, initialises it with a token under the settings
// file's caller key, sends each request given on the command line, and prints what it saw
// as one JSON document. Usage: qx_kit_probe [--key KEY] [--skip-init] [REQUEST...]

#include "e2e/caller_token_maker.h"
#include "kit/kit_abi.h"

#include <dlfcn.h>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// The caller key is read from qx-tools.conf in this folder, and INSTALL_DIR from deploy.conf.
constexpr const char* kEtc = "/etc/endpoint-security/endpoint/";

// Keeps what the kit hands back through SetResult and turns a null text into an empty string.
// called tells the report whether SetResult ran at all, so no answer can be told apart from an
// empty one.
class ProbeContainer final : public IDoCommandExContainer {
  public:
    void SetResult(const char* text) override {
        answer = text != nullptr ? text : "";
        called = true;
    }
    std::string answer;
    bool called = false;
};

// A name the library does not export is added to the report's missing list, and a null pointer
// comes back; every caller checks it before use.
template <typename Function>
Function resolve(void* library, const char* name, nlohmann::json* missing) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        missing->push_back(name);
    }
    return reinterpret_cast<Function>(symbol);
}

// --key with a following word replaces the key from the file. A trailing "--key" and every other
// word become requests, sent as written.
int run(int argc, char** argv) {
    std::string key =
        qx::test::readKeyValueFile(std::string(kEtc) + "qx-tools.conf", "KIT_CALLER_KEY");
    bool skipInit = false;
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--key" && i + 1 < argc) {
            key = argv[++i];
        } else if (arg == "--skip-init") {
            skipInit = true;
        } else {
            requests.push_back(arg);
        }
    }

    nlohmann::json report;
    std::string installDir =
        qx::test::readKeyValueFile(std::string(kEtc) + "deploy.conf", "INSTALL_DIR");
    report["installDir"] = installDir;
    // Failures are reported inside the JSON document with exit status 0, so the harness reads the
    // outcome from the printed report, not from the exit status.
    if (installDir.empty() || installDir[0] != '/') {
        report["error"] = "no absolute INSTALL_DIR";
        std::cout << report.dump(2) << std::endl;
        return 0;
    }
    // Makes sure "lib/libqxdk.so" appends as a path component.
    if (installDir.back() != '/') {
        installDir += '/';
    }
    void* library = ::dlopen((installDir + "lib/libqxdk.so").c_str(), RTLD_LAZY);
    report["loaded"] = library != nullptr;
    if (library == nullptr) {
        report["error"] = ::dlerror();
        std::cout << report.dump(2) << std::endl;
        return 0;
    }
    nlohmann::json missing = nlohmann::json::array();
    auto doInitialize = resolve<PFN_DoInitialize>(library, qx::kitabi::kDoInitialize, &missing);
    auto doUnitialize = resolve<PFN_DoUnitialize>(library, qx::kitabi::kDoUnitialize, &missing);
    // These exports are looked up only so that their absence shows in the report.
    resolve<PFN_DoCommand>(library, qx::kitabi::kDoCommand, &missing);
    auto doCommandEx = resolve<PFN_DoCommandEx>(library, qx::kitabi::kDoCommandEx, &missing);
    resolve<PFN_DoCommandRelease>(library, qx::kitabi::kDoCommandRelease, &missing);
    resolve<PFN_DoTrace>(library, qx::kitabi::kDoTrace, &missing);
    auto doTraceEx = resolve<PFN_DoTraceEx>(library, qx::kitabi::kDoTraceEx, &missing);
    report["missing"] = missing;

    // The token is made from the caller key and the current time; --skip-init leaves "init" out of
    // the report.
    if (!skipInit && doInitialize != nullptr) {
        const nlohmann::json params = {
            {"CLIENT", "qx-probe"},
            {"ACTIVATE_FILE_TRACING", false},
            {"SECRET", qx::test::makeCallerToken(key, std::time(nullptr))}};
        report["init"] = doInitialize(params.dump(4).c_str(), nullptr);
    }
    nlohmann::json results = nlohmann::json::array();
    for (const auto& request : requests) {
        if (doCommandEx == nullptr) {
            break;
        }
        ProbeContainer container;
        const int rc = doCommandEx(request.c_str(), &container, nullptr, nullptr);
        results.push_back({{"rc", rc}, {"answer", container.answer}, {"set", container.called}});
        // A failing command is also traced through the kit's own DoTraceEx at level 4.
        if (rc != 0 && doTraceEx != nullptr) {
            doTraceEx("QXDK_HELPER_AREA", 4, __FILE__, __LINE__, "run", "ERROR: %d\n", rc);
        }
    }
    report["results"] = results;
    if (doUnitialize != nullptr) {
        report["uninit"] = doUnitialize();
    }
    ::dlclose(library);
    // The replace handler prints answers that are not valid UTF-8 with replacement characters,
    // instead of throwing.
    std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    // Goes to stderr so that stdout holds nothing but the JSON document.
    std::cerr << "probe done" << std::endl;
    return 0;
}

}  // namespace

// Any exception still produces a JSON document with status 0, like the reported failures.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cout << nlohmann::json({{"error", e.what()}}).dump(2) << std::endl;
        return 0;
    }
}
