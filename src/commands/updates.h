// --update --path FOLDER: every signature file of the folder (regular "*sig" / "*bsd" files,
// links never followed) is handed to the agent with the kind its name names, and one document
// says per file whether the agent took it. Nothing is printed when no file can be sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx {

// 0x10000000 plus the agent's kind code; kNone when no word of the name is known.
enum class SigFileType : std::uint32_t {
    kNone = 0,
    kExeId = 0x10000001,
    kDcrc = 0x10000005,
    kDcrcPe = 0x10000006,
    kF2k = 0x10000007,
    kF2kPd = 0x10000008,
    kPe = 0x10000009,
    kString = 0x1000000A,
    kMacro = 0x1000000B,
    kCookies = 0x1000000C,
    kPlug = 0x1000000D,
    kDjid = 0x10000012,
    kStorePs = 0x10000016,
    kStoreGw = 0x10000017,
    kRulesKre = 0x10000024,
    kEvt = 0x10000037,
    kEvt64 = 0x10000038,
    kMv = 0x10000051,
    kFirmDig = 0x10000052,
    kDlp = 0x10000054,
};

struct SigFileInfo {
    SigFileType type = SigFileType::kNone;
    std::string path;  // the folder, a '/' unless it ends in one, the file's name
};

// The kind of the first known word found anywhere in the lower-cased name, in the agent's
// order of precedence (so "mvpe.sig" is kPe).
SigFileType sigFileTypeOf(const std::string& lowerName);

// Whether a listed entry of the open folder is a candidate: its name lower-cased ends in "sig"
// or "bsd" and it is a regular file, by the listing's type (a dirent d_type) or, when the
// listing does not know it, by the entry's own status (links not followed).
bool isSigFileEntry(int folderFd, const std::string& name, unsigned char listedType);

// Fills the record of one candidate after checking again, without following links, that the
// entry is still a regular file. False (logged) when it is gone or has changed kind.
bool getSigFileNameInfo(int folderFd, const std::string& folder, const std::string& name,
                        SigFileInfo& record);

// Sends one request per record, in order, each with the time just before it, and prints the
// document keyed by path. A refused file carries code 22 whatever the agent said.
void updateSFs(const std::vector<SigFileInfo>& records);

// Walks the folder in listing order and sends its signature files; prints nothing (only logs)
// when the folder cannot be opened or holds none.
void update(const std::string& folder);

}  // namespace qx
