// The one walk of a path that root writes, hands on or loads by name. It goes from "/" one
// component at a time, each opened with O_PATH|O_NOFOLLOW on the descriptor of the folder
// before it, and gives the caller a descriptor to open through, so that nothing renamed after
// the walk can redirect the open. A relative path starts from the folder the tool started in
// (starting_folder.h), itself walked from "/". Links met on the way are followed only when root or
// the real user owns them, their targets walked by the same rules (an absolute one from "/", a
// relative one from the link's folder; at most 40 links in all). ".." is a component like any
// other. The walk never passes from a folder owned by a user other than root into an entry someone
// else owns: whoever owns that folder can replace what lies below it. A failed walk leaves errno
// set: the error of the component that could not be opened, or EPERM for a refusal by these rules.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

namespace qx {

enum class WalkRule {
    kWrite,  // the rules above
    // A path handed to a library that opens it again by name, past these checks: also every
    // folder root's or the real user's and writable by no one else (others, a group other than
    // root's, or a named user or group of its access ACL) unless the sticky bit keeps them from
    // replacing what they do not own.
    kHandOver,
    // A file the tool runs code from: also every folder root's or the effective user's and
    // writable by no one else (others, a group other than root's, or a named user or group of
    // its access ACL) unless sticky; the folder holding the path's last name (the loader's
    // $ORIGIN, where it looks for the libraries the file needs) sticky or not. The file itself
    // is the loader's to check.
    kLoad,
};

// The folder holding a path's last component, open as an O_PATH descriptor, and that
// component's name (never empty, "." or ".."). The component itself is not looked at: the
// caller opens it through the descriptor (a link there is the caller's to refuse or replace).
class WalkedName {
  public:
    WalkedName() = default;
    WalkedName(int folderFd, std::string name) : m_folderFd(folderFd), m_name(std::move(name)) {}
    ~WalkedName();
    WalkedName(WalkedName&& other) noexcept;
    WalkedName& operator=(WalkedName&& other) noexcept;
    WalkedName(const WalkedName&) = delete;
    WalkedName& operator=(const WalkedName&) = delete;

    bool ok() const { return m_folderFd >= 0; }
    int folderFd() const { return m_folderFd; }
    const std::string& name() const { return m_name; }

  private:
    int m_folderFd = -1;
    std::string m_name;
};

// Walks every component of path but the last. Not ok() with the reason in *error (a path
// that names a folder, "x/" or "x/..", has no last name to give).
// With target, the same walk then goes on past the last name as a read of the file would: a link
// there is followed by the rules, until an entry that is no link, or none, is reached; *target
// gets the folder holding that entry and its name, or stays not ok() with the reason in *error
// (the result is then still the folder of the path's own last name, where a replacement goes).
WalkedName walkToName(const std::string& path, WalkRule rule, std::string* error = nullptr,
                      WalkedName* target = nullptr);

// Walks the whole path to a folder (a link at its end followed by the rules): an O_PATH
// descriptor (close-on-exec), or -1 with the reason. With createMode, a missing folder is made
// (mkdirat in the folder walked, with that mode less the umask) and walked into.
int walkToFolder(const std::string& path, WalkRule rule, std::string* error = nullptr,
                 mode_t createMode = 0);

// Walks the whole path to whatever it names, a link at its end followed by the rules: an
// O_PATH descriptor, or -1 with the reason.
int walkToFile(const std::string& path, WalkRule rule, std::string* error = nullptr);

// Whether anyone besides root and the real user may add or rename entries in the folder open as
// folderFd, as the walk judges folders (its owner, its mode, a group other than root's, a named
// user or group of its access ACL, the sticky bit no excuse); also true when that cannot be told.
bool othersMayAddEntries(int folderFd);

// A descriptor of the walked folder that can be listed, synced or given a mode (O_PATH allows
// none of those); -1 with errno set.
int reopenFolder(int folderFd);

}  // namespace qx
