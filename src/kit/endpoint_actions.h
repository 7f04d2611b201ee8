// Actions on the endpoint ("CMD_ACTIONS"): restart and shutdown, processes and files by MD5 or
// network connection, killing a process, quarantining and restoring files, remote desktop,
// network isolation, the auto-diagnostic refresh and the XDR switch. Each returns a kit result
// code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit_handle.h"

namespace qx {

// One process the agent found.
struct ProcessRecord {
    std::uint64_t puid = 0;  // the agent's unique process identifier ("PUID")
    std::string md5;         // digest of the process's file ("MD5")
    std::string path;        // the process's file ("PATH")
};

// One program the isolation lets through: rule identifier first, program path second.
using ProgramExclusion = std::pair<std::string, std::string>;

// {"OPT": 0 / 1} without a result container.
int systemRestart(KitHandle& handle);
int systemShutdown(KitHandle& handle);

// List queries: the answer's array elements are appended to `output` (never cleared). An
// empty answer or one that is no array is traced and returns 0 with `output` untouched. An
// element without the members, or with members of another kind, raises the JSON library's
// exception; what was appended before stays.
int getProcessByMD5(KitHandle& handle, const std::string& md5,
                    std::vector<ProcessRecord>& output);  // "OPT" 2
// "DIRECTION", "ADDRESS_TYPE", the ports and "OP_TIME" are passed on as the agent reads them.
int getProcessByNetworkConnection(KitHandle& handle, const std::string& localAddress,
                                  const std::string& remoteAddress, unsigned direction,
                                  unsigned addressType, unsigned localPort, unsigned remotePort,
                                  std::int64_t operationTime,
                                  std::vector<ProcessRecord>& output);  // "OPT" 3
int getFilesByMD5(KitHandle& handle, const std::string& md5,
                  std::vector<std::string>& output);  // "OPT" 4: each element's "PATH"

// The agent answering 5 (ElementNotFound) is returned without the failure trace.
int killProcess(KitHandle& handle, const std::string& md5, std::uint64_t puid);  // "OPT" 5
int restoreQuaratineFileByInfoDiscard(KitHandle& handle,
                                      const std::string& infoDiscard);  // "OPT" 6

// "OPT" 7: the answer's "INFODISCARD" into `infoDiscard`; an empty or null answer is traced
// and returns 0 with it untouched.
int moveFileToQuarantine(KitHandle& handle, const std::string& md5, const std::string& path,
                         std::string& infoDiscard);

int unlockRDP(KitHandle& handle);  // "OPT" 8

// "OPT" 9: "ACTION" 1 isolates, 2 ends the isolation; the three lists are always sent.
int IsolateComputer(KitHandle& handle, bool isolate, const std::string& userMessage,
                    const std::vector<ProgramExclusion>& programExclusions,
                    const std::vector<std::string>& ownInclusions,
                    const std::vector<std::string>& thirdExclusions);

int updateProductDiagnostic(KitHandle& handle);  // "OPT" 10

int setXDRStatus(KitHandle& handle, bool on);  // "OPT" 12
// "OPT" 13: the answer's boolean "RESULT_VALUE"; absent or null: traced, 18 (InternalError).
// No emptiness test: an empty answer raises the library's parse error.
int getXDRStatus(KitHandle& handle, bool& on);

}  // namespace qx
