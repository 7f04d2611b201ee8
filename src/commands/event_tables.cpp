/*
 * Holds one name list per event id and, from each list, a table of the member slots an event of
 * that id can print, sorted once into byte order of their names. On its first call,
 * findEventFieldTable builds every table and then hands out pointers to them. EventNamer uses
 * those tables both to name fields and to print members in order. eventIdsWithTables repeats the
 * switch's ids for tests, so the two must change together.
 */
#include "commands/event_tables.h"

#include <algorithm>

namespace qx {

namespace {

using Names = std::vector<std::string_view>;

// The names as the agent's event writer gives them, case and spelling included.
const Names kId0Names = {"Message",     "Timestamp", "TalveraVersion", "ClientGuid", "MUID",
                         "machinename", "OSVersion", "OSServicePack",  "OSPlatform", "IPAdresses"};

// Entry i - 1 names field i, so here field 7 is "fPath". With 32 entries, a line's fields from 33
// on print as "INVALID_FIELD_" followed by their index.
const Names kId1Names = {"op",
                         "FStatus",
                         "SStatus",
                         "tStamp",
                         "openTStamp",
                         "fMd5",
                         "fPath",
                         "fPID",
                         "SMD5",
                         "SPath",
                         "SPID",
                         "Access",
                         "fAttMask",
                         "sAttMask",
                         "callStack",
                         "PECreationSource",
                         "CommandLineParams",
                         "TotalResolutionTime",
                         "Timeout",
                         "ToastResult",
                         "Classification",
                         "Action",
                         "ServiceLevel",
                         "ErrorString",
                         "OperationFlags",
                         "WinningTech",
                         "IDDetection",
                         "Copy",
                         "LoggedUser",
                         "OriginIP",
                         "OrComputerName",
                         "OrUsername"};

const Names kId22Names = {
    "Timestamp", "PID",        "MD5",        "Path",       "Protocol",      "Port",
    "Direction", "IpAddr",     "LoggedUser", "IPv4Status", "DetectionId",   "Hostname",
    "IpOrigin",  "PortOrigin", "OpStatus",   "Times",      "LocalDateTime", "TorvoTimeStatus"};

const Names kId29Names = {"Timestamp",      "Type",          "Status",     "ExtraInfo",
                          "TalveraVersion", "ClientGuid",    "MUID",       "machinename",
                          "OSVersion",      "OSServicePack", "OSPlatform", "IPAdresses",
                          "List-MAC-ips",   "QXInstalled",   "QXUpdated",  "TYXMVCTRLVersion"};

const Names kId40Names = {"Timestamp", "Md5", "InfoDiscard", "WinningTech", "IDDetection"};

const Names kId50Names = {"Timestamp",      "fMd5",        "fPath",       "SMD5",        "SPath",
                          "Classification", "WinningTech", "IDDetection", "AccNube",     "FSeen",
                          "LastQuery",      "ToastResult", "BlockReason", "ServiceLevel"};

const Names kId60Names = {"Timestamp", "Cadena Original", "LocalDateTime", "TorvoTimeStatus"};

// Both 99 and 199 map to this one list. Its lowercase "timestamp" sorts after the names that begin
// with a capital, since byte order puts uppercase letters first.
const Names kId99And199Names = {
    "timestamp", "Version",       "VController", "VAgente",      "Vdetectevent", "vproduct",
    "fmd5",      "fblake2",       "fpath",       "fflags",       "smd5",         "sblake2",
    "spath",     "sflags",        "sfiletime",   "commandline",  "winintech",    "detectionid",
    "action",    "servicelevel",  "originIP",    "ComputerName", "OrigUserName", "UserName",
    "type",      "wsUrls",        "wsDocs",      "LauncherPID",  "SessionDate",  "AGE",
    "bytes",     "Classification"};

const Names kId100Names = {"Timestamp",
                           "MUID",
                           "ClientGuid",
                           "MachineName",
                           "DeviceId",
                           "vcontroller",
                           "vagente",
                           "Vdeteven",
                           "Vproduct",
                           "AdvancedRulesConf",
                           "LocalDateTime",
                           "TorvoTimeStatus",
                           "vtabledetevent",
                           "vtableramsomevent",
                           "vramsomevent",
                           "vantiexploit",
                           "vtfilteraxtiexploit"};

// No list holds "Event", "EventOrigin", a name twice or one that begins with
// "INVALID_FIELD_" (the tables' test checks it), so every member has one slot and the fields
// beyond the list sort together where their common prefix does.
EventFieldTable makeTable(const Names& names) {
    // table.names copies the views, which point at string literals and therefore stay valid for
    // the whole run.
    EventFieldTable table{names, {}};
    // The field value 0 is never read for the Event, EventOrigin and overflow slots; forEachMember
    // reads slot.field only for kField.
    table.slots.push_back({EventMemberSlot::Kind::kEvent, kEventMember, 0, JsonKey(kEventMember)});
    table.slots.push_back(
        {EventMemberSlot::Kind::kEventOrigin, kEventOriginMember, 0, JsonKey(kEventOriginMember)});
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.slots.push_back({EventMemberSlot::Kind::kField, names[i], i + 1, JsonKey(names[i])});
    }
    table.slots.push_back(
        {EventMemberSlot::Kind::kOverflow, kInvalidFieldPrefix, 0, JsonKey(kInvalidFieldPrefix)});
    // std::sort is not stable, so the resulting order relies on the names being distinct. For id
    // 40 it yields Event, EventOrigin, IDDetection, INVALID_FIELD_, InfoDiscard, Md5, Timestamp,
    // WinningTech: "ID" comes before "IN", and "IN" before "In".
    std::sort(table.slots.begin(), table.slots.end(),
              [](const EventMemberSlot& a, const EventMemberSlot& b) { return a.name < b.name; });
    return table;
}

}  // namespace

// The function-local statics are built once, on the first call, with initialization the language
// makes thread-safe. Every table is built then, whatever the id, and the returned pointers stay
// valid until the program ends.
const EventFieldTable* findEventFieldTable(std::int32_t eventId) {
    static const EventFieldTable id0 = makeTable(kId0Names);
    static const EventFieldTable id1 = makeTable(kId1Names);
    static const EventFieldTable id22 = makeTable(kId22Names);
    static const EventFieldTable id29 = makeTable(kId29Names);
    static const EventFieldTable id40 = makeTable(kId40Names);
    static const EventFieldTable id50 = makeTable(kId50Names);
    static const EventFieldTable id60 = makeTable(kId60Names);
    static const EventFieldTable id99And199 = makeTable(kId99And199Names);
    static const EventFieldTable id100 = makeTable(kId100Names);
    switch (eventId) {
        case 0:
            return &id0;
        case 1:
            return &id1;
        case 22:
            return &id22;
        case 29:
            return &id29;
        case 40:
            return &id40;
        case 50:
            return &id50;
        case 60:
            return &id60;
        case 99:
        case 199:
            return &id99And199;
        case 100:
            return &id100;
        default:
            // An id such as 7 gets null here, and its event takes EventNamer's kNoTable path.
            return nullptr;
    }
}

// This must list the same ids as the switch in findEventFieldTable, including both 99 and 199.
std::vector<std::int32_t> eventIdsWithTables() { return {0, 1, 22, 29, 40, 50, 60, 99, 100, 199}; }

}  // namespace qx
