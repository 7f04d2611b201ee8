#include "support/files/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "support/files/access_acl.h"
#include "support/files/bounded_file.h"
#include "support/files/fd_io.h"
#include "support/files/safe_walk.h"

namespace qx {

namespace {

// newFileMode of the two-argument form: the umask decides (or the folder's default ACL).
constexpr mode_t kModeFromUmask = static_cast<mode_t>(-1);
// What that form makes a new file with, less the umask: never writable by group or others.
constexpr mode_t kUmaskedNewFileMode = 0644;
// A new file never lets group or others write, and is no set-id program.
constexpr mode_t kNewFileModeBits = 0755;

constexpr char kAccessAclName[] = "system.posix_acl_access";

// Whether st, found at a name, is the entry `entry` names.
bool isEntry(const struct stat& st, const ReadEntry& entry) {
    return entry.present && st.st_dev == entry.device && st.st_ino == entry.inode &&
           st.st_uid == entry.owner;
}

ReadEntry entryOf(const struct stat& st) {
    ReadEntry entry;
    entry.present = true;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.owner = st.st_uid;
    return entry;
}

// Whether st, found at a name, is the link a rewrite read a file through (read, or null).
bool isLinkRead(const struct stat& st, const ReadEntry* read) {
    return read != nullptr && read->linked.present && S_ISLNK(st.st_mode) && isEntry(st, *read);
}

// The process's umask. It cannot be read without being set, and another thread may make a file
// in between: taken from /proc, and as 077, the most private, where that cannot say.
mode_t currentUmask() {
    constexpr mode_t kMostPrivate = 077;
    constexpr std::size_t kStatusBytes = 16 * 1024;
    std::string status;
    if (!readRegularFileHead("/proc/self/status", kStatusBytes, status).ok()) {
        return kMostPrivate;
    }
    constexpr char kField[] = "\nUmask:";
    const std::size_t at = status.find(kField);
    if (at == std::string::npos) {
        return kMostPrivate;
    }
    const char* start = status.c_str() + at + sizeof kField - 1;
    char* end = nullptr;
    const unsigned long umask = std::strtoul(start, &end, 8);
    return end != start && umask <= 0777 ? static_cast<mode_t>(umask) : kMostPrivate;
}

// The most a new file may grant: what the two-argument form makes one with, less the umask, or
// the mode asked for, without write for group and others.
mode_t newFileModeBits(mode_t newFileMode) {
    return newFileMode == kModeFromUmask ? kUmaskedNewFileMode & ~currentUmask()
                                         : newFileMode & kNewFileModeBits;
}

// Only a regular file with one link lends the replacement its owner, mode and ACL: a symbolic
// link is replaced, and its target's owner and mode are nobody's choice for the new file; a
// file with a second link elsewhere may be any file its owner linked in (a root set-user-id
// program). The file a rewrite read (read, with one link then) lends them whatever links were
// made to it since: a new file's mode may be wider than its own, over content read from it.
bool lendsOwnerAndMode(const struct stat& st, const ReadEntry* read) {
    return S_ISREG(st.st_mode) && (st.st_nlink == 1 || (read != nullptr && isEntry(st, *read)));
}

enum class Original { kMissing, kFound, kUnreadable };

// The file at the name as the replacement copies it: its status and, for one that lends them,
// its access ACL (empty without one). Both are read through one descriptor, so they are the same
// file's: opened for reading, since an O_PATH descriptor takes no attribute reads (and its /proc
// link needs /proc mounted), not following a link nor waiting on a FIFO should the name have
// changed since it was looked at.
Original lookAtOriginal(int folderFd, const std::string& name, const ReadEntry* read,
                        struct stat* st, std::string* acl) {
    if (::fstatat(folderFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Original::kMissing : Original::kUnreadable;
    }
    if (!lendsOwnerAndMode(*st, read)) {
        return Original::kFound;
    }
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return Original::kUnreadable;
    }
    const struct stat looked = *st;
    const bool ok = ::fstat(fd, st) == 0 && st->st_dev == looked.st_dev &&
                    st->st_ino == looked.st_ino && readAccessAcl(fd, acl);
    ::close(fd);
    return ok ? Original::kFound : Original::kUnreadable;
}

// With an access ACL the mode's group bits are its mask: the mode alone would hand the mask's
// rights (a named user's write) to the owning group and drop the named entries. Without one,
// whatever the folder's default ACL gave the new file goes, or the mode would unmask it. Set
// before the mode, while the new file is its owner's alone.
bool copyAccessAcl(int fd, const std::string& acl) {
    if (acl.empty()) {
        return ::fremovexattr(fd, kAccessAclName) == 0 || errno == ENODATA || errno == ENOTSUP;
    }
    return ::fsetxattr(fd, kAccessAclName, acl.data(), acl.size(), 0) == 0;
}

// The mode of a link's replacement that could not take the file read's group or ACL: the group
// class gets nothing, since without its ACL the group bits, its mask, would be the group's own;
// and others get no more than every entry of the file read's group class got, since the users
// those entries named, and its group, count among others now.
mode_t withoutTheGroupClass(mode_t mode, const LinkedFile& linked) {
    const mode_t others =
        mode & S_IRWXO & aclRightsOfTheWholeGroupClass(linked.accessAcl, linked.mode);
    return (mode & S_IRWXU) | others;
}

// In place of a link a rewrite read through, the new file stays the tool's own and takes the
// group, the permission bits within those of a new file, and the access ACL of the file read
// behind the link, its entries kept within those bits: content read from that file goes to no
// one it did not let read it, and the file is never writable by group or others. Where the group
// cannot be given, or the ACL where the link stood keeps none (the file read on another file
// system), withoutTheGroupClass. An ACL that could not be read may have named anyone: nothing is
// written. Where the group cannot be given, the mode is narrowed before the ACL is set, so that
// the file is at no moment wider than it ends.
AtomicWrite takeLinkedFile(int fd, const LinkedFile& linked, mode_t newFileMode) {
    struct stat temporary;
    if (linked.accessAclUnreadable || ::fstat(fd, &temporary) != 0) {
        return AtomicWrite::kFailed;
    }
    mode_t mode = linked.mode & newFileModeBits(newFileMode) & 0777;
    if (temporary.st_gid != linked.group &&
        ::fchown(fd, static_cast<uid_t>(-1), linked.group) != 0) {
        mode = withoutTheGroupClass(mode, linked);
    }
    if (!copyAccessAcl(fd, aclWithinMode(linked.accessAcl, mode))) {
        if (errno != ENOTSUP) {
            return AtomicWrite::kFailed;
        }
        mode = withoutTheGroupClass(mode, linked);
    }
    return ::fchmod(fd, mode) == 0 ? AtomicWrite::kWritten : AtomicWrite::kFailed;
}

// Whether what lookAtOriginal found is what stood at the name when the file was read.
bool isEntryRead(Original found, const struct stat& st, const ReadEntry& read) {
    return found == Original::kMissing ? !read.present : isEntry(st, read);
}

// The replacement must look like the file it replaces: same owner first, then the same
// permissions and access ACL. The set-id and sticky bits are never carried over: no file the
// tool writes is a program to run. Where no file lends them, the new file keeps what it was made
// with (private, should a file that stood there when it was made have gone since). With read,
// the name must still stand for what it stood for then. *replaced gets the entry looked at,
// the only one the new file may take the name from. In place of a link read through, the new
// file takes what the file read behind it allows (takeLinkedFile).
AtomicWrite copyOwnerAndMode(int fd, int folderFd, const std::string& name, const ReadEntry* read,
                             mode_t newFileMode, ReadEntry* replaced) {
    struct stat original;
    std::string acl;
    const Original found = lookAtOriginal(folderFd, name, read, &original, &acl);
    if (found == Original::kUnreadable) {
        return AtomicWrite::kFailed;
    }
    if (read != nullptr && !isEntryRead(found, original, *read)) {
        return AtomicWrite::kNameChanged;
    }
    if (found == Original::kFound && S_ISDIR(original.st_mode)) {
        // A folder is never replaced, as rename would refuse, with its reason.
        errno = EISDIR;
        return AtomicWrite::kFailed;
    }
    *replaced = found == Original::kMissing ? ReadEntry() : entryOf(original);
    if (found == Original::kFound && isLinkRead(original, read)) {
        return takeLinkedFile(fd, read->linked, newFileMode);
    }
    if (found == Original::kMissing || !lendsOwnerAndMode(original, read)) {
        return AtomicWrite::kWritten;
    }
    struct stat temporary;
    if (::fstat(fd, &temporary) != 0) {
        return AtomicWrite::kFailed;
    }
    if ((original.st_uid != temporary.st_uid || original.st_gid != temporary.st_gid) &&
        ::fchown(fd, original.st_uid, original.st_gid) != 0) {
        return AtomicWrite::kFailed;
    }
    return copyAccessAcl(fd, acl) && ::fchmod(fd, original.st_mode & 0777) == 0
               ? AtomicWrite::kWritten
               : AtomicWrite::kFailed;
}

// How the temporary is made. In place of a file that lends it owner, mode and ACL, or of a link
// read through: private, until it has what it may have. As a new file: as open(O_CREAT) makes one
// with the mode in that folder, the kernel applying the folder's default ACL under the mode, or
// else the umask; nothing is set over a default ACL, which would unmask what the mode kept from it.
// Since the mode never lets group or others write, neither does the file.
struct Creation {
    mode_t mode;
    bool whateverTheUmask;  // the mode is set again where the umask took bits from it
};

Creation creationFor(int folderFd, const std::string& name, const ReadEntry* read,
                     mode_t newFileMode) {
    struct stat st;
    const bool newFile = ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                             ? !lendsOwnerAndMode(st, read) && !isLinkRead(st, read)
                             : errno == ENOENT;
    if (!newFile) {
        return {0600, false};
    }
    if (newFileMode == kModeFromUmask) {
        return {kUmaskedNewFileMode, false};
    }
    return {newFileMode & kNewFileModeBits, true};
}

// A new file of a fixed mode gets it in full where the umask, not a default ACL, decided. A
// default ACL that cannot be read leaves the file as made: never more than the mode.
bool settleNewFile(int fd, int folderFd, const Creation& creation) {
    std::string folderDefault;
    if (!creation.whateverTheUmask || !readDefaultAcl(folderFd, &folderDefault) ||
        !folderDefault.empty()) {
        return true;
    }
    return ::fchmod(fd, creation.mode) == 0;
}

void syncFolder(int folderFd) {
    const int fd = reopenFolder(folderFd);
    if (fd >= 0) {
        // Best effort: the rename is already visible; this only makes it survive a crash.
        (void)::fsync(fd);
        ::close(fd);
    }
}

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kSuffixLength = 6;

// ".<name>.XXXXXX" with the suffix made of the characters mkstemp uses.
bool isTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + kSuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return entry.find_first_not_of(kNameCharacters, prefix.size()) == std::string::npos;
}

// Temporaries a killed save left behind, and what it had just exchanged out of the name (the old
// file, or a link). A concurrent save whose temporary is removed here fails and reports failure;
// the name holds its old file or that save's new one either way. Each is root's or the real
// user's, or has the owner of a file that may be rewritten only where no one else adds entries:
// in a folder others may write, an entry of another user named so is theirs, and stays. (What
// is swapped in between the look and the unlink, its swapper could remove as well.)
void removeLeftovers(int folderFd, const std::string& name) {
    const int listingFd = reopenFolder(folderFd);
    DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0) {
            ::close(listingFd);
        }
        return;
    }
    const uid_t realUser = ::getuid();
    int othersMayAdd = -1;  // asked once, and only when an entry of another user is met
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        struct stat info;
        if (!isTemporaryOf(entryName, name) ||
            ::fstatat(folderFd, entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            continue;
        }
        if (info.st_uid != 0 && info.st_uid != realUser) {
            if (othersMayAdd < 0) {
                othersMayAdd = othersMayAddEntries(folderFd) ? 1 : 0;
            }
            if (othersMayAdd == 1) {
                continue;
            }
        }
        ::unlinkat(folderFd, entryName.c_str(), 0);
    }
    ::closedir(listing);
}

std::string randomSuffix() {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kNameCharacters - 2);
    std::string suffix;
    for (size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kNameCharacters[pick(generator)];
    }
    return suffix;
}

// The file being saved, in the folder the walk reached, and how its temporary is made.
struct Target {
    int folderFd;
    const std::string& name;
    mode_t newFileMode;
    Creation creation;
    const ReadEntry* read;  // what the name must still stand for, or null
    std::string pattern() const { return "." + name + "."; }
};

// Gives the unnamed file open on fd the name temporary; false when it cannot be named.
bool nameUnnamedFile(int fd, const Target& target, std::string& temporary) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target.pattern() + randomSuffix();
        if (::linkat(AT_FDCWD, procPath.c_str(), target.folderFd, temporary.c_str(),
                     AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT &&
             ::linkat(fd, "", target.folderFd, temporary.c_str(), AT_EMPTY_PATH) == 0)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// kWritten here: filled, given owner and mode, synced, ready to be put in place.
AtomicWrite fillAndSync(int fd, const Target& target, const std::string& bytes,
                        ReadEntry* replaced) {
    if (!settleNewFile(fd, target.folderFd, target.creation) ||
        !writeAllToFd(fd, bytes.data(), bytes.size())) {
        return AtomicWrite::kFailed;
    }
    const AtomicWrite copied = copyOwnerAndMode(fd, target.folderFd, target.name, target.read,
                                                target.newFileMode, replaced);
    if (copied != AtomicWrite::kWritten) {
        return copied;
    }
    return ::fsync(fd) == 0 ? AtomicWrite::kWritten : AtomicWrite::kFailed;
}

// The new file, told from whatever else may come to stand at its names.
struct Written {
    dev_t device = 0;
    ino_t inode = 0;
};

bool identify(int fd, Written* written) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return false;
    }
    *written = {st.st_dev, st.st_ino};
    return true;
}

// Whether the new file stands at `name`.
bool standsAt(int folderFd, const std::string& name, const Written& written) {
    struct stat st;
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == written.device && st.st_ino == written.inode;
}

// Removes the new file from `name` while it stands there; anything else put there stays.
void removeWritten(int folderFd, const std::string& name, const Written& written) {
    if (standsAt(folderFd, name, written)) {
        ::unlinkat(folderFd, name.c_str(), 0);
    }
}

int exchange(int folderFd, const std::string& one, const std::string& other) {
    return ::renameat2(folderFd, one.c_str(), folderFd, other.c_str(), RENAME_EXCHANGE);
}

// A rename that failed with error: the name taken (EEXIST), or an entry gone from it or from the
// temporary's name (ENOENT), since they were looked at; or another failure.
AtomicWrite failedRename(int error) {
    return error == EEXIST || error == ENOENT ? AtomicWrite::kNameChanged : AtomicWrite::kFailed;
}

enum class Placed { kDone, kFailed, kNameChanged, kFlagsUnsupported };

// The file system does not take the flag (EINVAL; EOPNOTSUPP from some FUSE servers), or the
// call is unknown to the kernel (ENOSYS) or refused by a seccomp filter (EPERM, systemd's
// default answer). A plain rename meets any real refusal of these again.
Placed failedPlacing() {
    if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS || errno == EPERM) {
        return Placed::kFlagsUnsupported;
    }
    return failedRename(errno) == AtomicWrite::kNameChanged ? Placed::kNameChanged
                                                            : Placed::kFailed;
}

// Puts the temporary in place of `replaced` only, in one step: where nothing stood, only while
// the name is free; else by exchanging the two names and looking at what came out (a link is not
// followed) and at what went in. The temporary's name is in a folder others may write: whoever
// swaps their own entry in for it would have that go in at the name, the new file elsewhere, and
// OK said. Anything but the new file in place of the old entry goes back; should the names have
// changed again before that, the second exchange moves whatever stands at them then, and
// nothing but the old entry itself is ever removed. Where nothing stood, what went in stays.
Placed exchangeIn(const Target& target, const std::string& temporary, const ReadEntry& replaced,
                  const Written& written) {
    const int folderFd = target.folderFd;
    if (!replaced.present) {
        if (::renameat2(folderFd, temporary.c_str(), folderFd, target.name.c_str(),
                        RENAME_NOREPLACE) != 0) {
            return failedPlacing();
        }
        return standsAt(folderFd, target.name, written) ? Placed::kDone : Placed::kNameChanged;
    }
    if (exchange(folderFd, temporary, target.name) != 0) {
        return failedPlacing();  // ENOENT: nothing stands at the name (or the temporary's) now
    }
    struct stat out;
    if (::fstatat(folderFd, temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        isEntry(out, replaced) && standsAt(folderFd, target.name, written)) {
        // Best effort: a failure leaves it a leftover the next save removes.
        (void)::unlinkat(folderFd, temporary.c_str(), 0);
        return Placed::kDone;
    }
    // Should the exchange back fail, what came out is gone from the temporary's name already
    // (moved by whoever put it there, or removed as a leftover by a concurrent save): what went
    // in then stays at the name (the new file, a whole file with the permissions of the file
    // read, or what was swapped in for it, as its owner left it).
    (void)exchange(folderFd, temporary, target.name);
    return Placed::kNameChanged;
}

// Where the file system takes neither flag: both names looked at once more, the temporary renamed
// over the name, and what went in looked at (it cannot be put back: the rename removed the old
// entry).
AtomicWrite renameOverChecked(const Target& target, const std::string& temporary,
                              const ReadEntry& replaced, const Written& written) {
    struct stat st;
    if (::fstatat(target.folderFd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            return AtomicWrite::kFailed;
        }
        if (replaced.present) {
            return AtomicWrite::kNameChanged;
        }
    } else if (!isEntry(st, replaced)) {
        return AtomicWrite::kNameChanged;
    }
    if (!standsAt(target.folderFd, temporary, written)) {
        return AtomicWrite::kNameChanged;
    }
    if (::renameat(target.folderFd, temporary.c_str(), target.folderFd, target.name.c_str()) != 0) {
        return failedRename(errno);
    }
    return standsAt(target.folderFd, target.name, written) ? AtomicWrite::kWritten
                                                           : AtomicWrite::kNameChanged;
}

AtomicWrite putInPlace(const Target& target, const std::string& temporary,
                       const ReadEntry& replaced, const Written& written) {
    switch (exchangeIn(target, temporary, replaced, written)) {
        case Placed::kDone:
            return AtomicWrite::kWritten;
        case Placed::kFailed:
            return AtomicWrite::kFailed;
        case Placed::kNameChanged:
            return AtomicWrite::kNameChanged;
        case Placed::kFlagsUnsupported:
            break;
    }
    return renameOverChecked(target, temporary, replaced, written);
}

// The unnamed-file save; nothing when this file system has no unnamed files.
std::optional<AtomicWrite> writeThroughUnnamedFile(const Target& target, const std::string& bytes) {
    const int fd =
        ::openat(target.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, target.creation.mode);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        return AtomicWrite::kFailed;
    }
    std::string temporary;
    ReadEntry replaced;
    Written written;
    AtomicWrite outcome =
        identify(fd, &written) ? fillAndSync(fd, target, bytes, &replaced) : AtomicWrite::kFailed;
    if (outcome == AtomicWrite::kWritten && !nameUnnamedFile(fd, target, temporary)) {
        ::close(fd);
        return std::nullopt;  // linking needs /proc or the right to link by descriptor
    }
    if (::close(fd) != 0 && outcome == AtomicWrite::kWritten) {
        outcome = AtomicWrite::kFailed;
    }
    if (outcome == AtomicWrite::kWritten) {
        outcome = putInPlace(target, temporary, replaced, written);
    }
    if (outcome != AtomicWrite::kWritten && !temporary.empty()) {
        removeWritten(target.folderFd, temporary, written);
    }
    return outcome;
}

AtomicWrite writeThroughNamedFile(const Target& target, const std::string& bytes) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target.pattern() + randomSuffix();
        fd = ::openat(target.folderFd, temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, target.creation.mode);
        if (fd < 0 && errno != EEXIST) {
            return AtomicWrite::kFailed;
        }
    }
    if (fd < 0) {
        return AtomicWrite::kFailed;
    }
    ReadEntry replaced;
    Written written;
    if (!identify(fd, &written)) {
        ::close(fd);
        ::unlinkat(target.folderFd, temporary.c_str(), 0);
        return AtomicWrite::kFailed;
    }
    AtomicWrite outcome = fillAndSync(fd, target, bytes, &replaced);
    if (::close(fd) != 0 && outcome == AtomicWrite::kWritten) {
        outcome = AtomicWrite::kFailed;
    }
    if (outcome == AtomicWrite::kWritten) {
        outcome = putInPlace(target, temporary, replaced, written);
    }
    if (outcome != AtomicWrite::kWritten) {
        removeWritten(target.folderFd, temporary, written);
    }
    return outcome;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes) {
    return writeFileAtomically(path, bytes, kModeFromUmask);
}

namespace {

AtomicWrite writeAt(const WalkedName& walked, const std::string& bytes, mode_t newFileMode,
                    const ReadEntry* read) {
    // Every step goes through the folder the walk reached: a link on the way to it cannot
    // send root's file elsewhere, and one at the name itself is replaced, not followed.
    if (!walked.ok()) {
        return AtomicWrite::kFailed;
    }
    const Target target{walked.folderFd(), walked.name(), newFileMode,
                        creationFor(walked.folderFd(), walked.name(), read, newFileMode), read};
    removeLeftovers(target.folderFd, target.name);
    const std::optional<AtomicWrite> unnamed = writeThroughUnnamedFile(target, bytes);
    const AtomicWrite outcome = unnamed ? *unnamed : writeThroughNamedFile(target, bytes);
    if (outcome == AtomicWrite::kWritten) {
        syncFolder(target.folderFd);
    }
    return outcome;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t newFileMode) {
    return writeAt(walkToName(path, WalkRule::kWrite), bytes, newFileMode, nullptr) ==
           AtomicWrite::kWritten;
}

AtomicWrite writeFileAtomically(const WalkedName& walked, const ReadEntry& read,
                                const std::string& bytes) {
    return writeAt(walked, bytes, kModeFromUmask, &read);
}

AtomicWrite writeFileAtomically(const WalkedName& walked, const ReadEntry& read,
                                const std::string& bytes, mode_t newFileMode) {
    return writeAt(walked, bytes, newFileMode, &read);
}

}  // namespace qx
