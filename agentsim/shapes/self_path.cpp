// The kit asks the loader which file its own code came from, once, as it is loaded.
#include <dlfcn.h>

#include "journal.h"

namespace qx::sim {
namespace {

__attribute__((constructor)) void journalOwnPath() {
    Dl_info info{};
    const bool known =
        dladdr(reinterpret_cast<void*>(&journalOwnPath), &info) != 0 && info.dli_fname != nullptr;
    journal({{"call", "loaded"},
             {"dladdr", known ? nlohmann::json(info.dli_fname) : nlohmann::json()}});
}

}  // namespace
}  // namespace qx::sim
