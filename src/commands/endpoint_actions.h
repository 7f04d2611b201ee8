// The --actions family: processes and files by MD5 or network connection, killing a process,
// quarantining and restoring files, remote desktop, the auto-diagnostic refresh, the XDR
// switch and network isolation. Each function prints one document and returns the status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/endpoint_actions.h"
#include "support/output/status.h"

namespace qx {

// Values of "DIRECTION" and "ADDRESS_TYPE".
enum ConnectionDirection : int { kDirectionOutgoing = 1, kDirectionIncoming = 2 };
enum ConnectionAddressType : int { kAddressIpv4 = 1, kAddressIpv6 = 2 };

ToolStatusCode showProcessesByMd5(const std::string& md5);
ToolStatusCode showFilesByMd5(const std::string& md5);
ToolStatusCode showProcessByNetworkConnection(const std::string& localAddress,
                                              const std::string& remoteAddress,
                                              ConnectionDirection direction,
                                              ConnectionAddressType addressType,
                                              std::int32_t localPort, std::int32_t remotePort,
                                              std::uint64_t operationTime);
ToolStatusCode KillProcess(const std::string& md5, std::uint64_t puid);
ToolStatusCode MoveFileToQuarantine(const std::string& md5, const std::string& path);
ToolStatusCode RestoreFilesFromQuarantineByInfoDiscard(const std::string& infoDiscard);
ToolStatusCode unlockRemoteDesktop();
ToolStatusCode updateProductAdiag();
ToolStatusCode showXdrStatus();
ToolStatusCode changeXdrStatus(bool on);
ToolStatusCode doIsolateOperation(bool turnOn, const std::string& userMessage,
                                  const std::vector<ProgramExclusion>& programExclusions,
                                  const std::vector<std::string>& ownInclusions,
                                  const std::vector<std::string>& thirdExclusions);

}  // namespace qx
