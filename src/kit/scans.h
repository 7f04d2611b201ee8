// Scans and change subscriptions: the only requests that hand the kit a notification callback
// and its context. The kit may call the callback on a thread of its own, before and after the
// request returns; none of these wrappers reads the kit's answer.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_abi.h"
#include "kit/kit_handle.h"

namespace qx {

// "CMD_NUMBER" of a scan notification; an absent member counts as 0 (no kind).
enum class QXDK_DOCOMMAND_CALLBACK_SCAN_CMD_NUMBER_TYPES : std::uint32_t {
    STOPPED = 1,  // the scan has ended
    RUNNING = 2,  // progress: "COUNTER_CURRENT" of "TOTAL_ELEMENTS"
    ERROR = 3,    // the scan has failed
};

// Starts a scan: {"CMD": "CMD_SCAN", "OPT": 0, "TYPE", "NAME"} plus "LIST_PATH" (the paths in
// order, unchecked) for type 2 only. A result container is passed; callback and context go to
// the kit unchanged.
int doScan(KitHandle& handle, std::uint32_t type, const std::string& name, KitCallback callback,
           void* context, const std::list<std::string>& paths);
// As doScan, after copying every member of `options` when it is an object (nothing otherwise);
// the fixed members win over option members of the same name.
int doScanEx(KitHandle& handle, std::uint32_t type, const std::string& name, KitCallback callback,
             void* context, const std::list<std::string>& paths, const nlohmann::json& options);
// {"CMD": "CMD_SCAN", "OPT": 3, "NAME": name} with a result container and no callback.
int stopScan(KitHandle& handle, const std::string& name);

// The kinds of change a client can subscribe to ("TYPE").
enum class SubscriptionType : std::uint32_t {
    kProductStatus = 0,
    kLanguage = 1,
    kWhiteLabel = 2,
    kAlerts = 3,
    kUIConfiguration = 5,
    kInternetConnection = 6,
    kVPNStatus = 7,
    kVPNTraffic = 8,
};

// {"CMD": "CMD_ADD_SUBSCRIBE" (subscribe) or "CMD_REMOVE_SUBSCRIBE", "TYPE": kind}, no "OPT",
// no result container; the kit calls back with `context` for each change until removed.
int setProductStatusSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                    bool subscribe);
int setLanguageSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                               bool subscribe);
int setWhiteLabelSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                 bool subscribe);
int setAlertsSubscribe(KitHandle& handle, KitCallback callback, void* context, bool subscribe);
int setUIConfigurationSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                      bool subscribe);
int setInternetConnectionSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                         bool subscribe);
int setVPNStatusSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                bool subscribe);
int setVPNTrafficSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                 bool subscribe);

}  // namespace qx
