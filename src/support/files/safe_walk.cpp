#include "support/files/safe_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "support/files/access_acl.h"
#include "support/files/starting_folder.h"

namespace qx {

namespace {

// As the kernel's own bound on links in one lookup.
constexpr int kMaxLinks = 40;

enum class WalkEnd {
    kParent,  // stop before the last component and hand back its name
    // as kParent, keeping that folder aside, then follow links at the last name to the entry
    // they lead to and hand back its folder and name
    kTarget,
    kFolder,  // the last component must be a folder
    kAny,     // the last component may be anything
};

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

  private:
    int m_fd;
};

// errno tells callers that report as the system would (a library loader) why: the error of the
// call that failed, or EPERM for a refusal by the rules.
int fail(std::string* error, const std::string& reason, int errorNumber = EPERM) {
    if (error != nullptr) {
        *error = reason;
    }
    errno = errorNumber;
    return -1;
}

uid_t trustedUser(WalkRule rule) { return rule == WalkRule::kLoad ? ::geteuid() : ::getuid(); }

bool isTrustedOwner(uid_t owner, WalkRule rule) { return owner == 0 || owner == trustedUser(rule); }

// Who besides root and the trusted user may add entries to a folder (fd, with st).
enum class OtherWriter { kNone, kOthers, kGroup, kAclEntry, kUnreadableAcl };

OtherWriter otherWriter(int fd, const struct stat& st, WalkRule rule) {
    if ((st.st_mode & S_IWOTH) != 0) {
        return OtherWriter::kOthers;
    }
    if ((st.st_mode & S_IWGRP) == 0) {
        return OtherWriter::kNone;
    }
    // With an access ACL the group bits are its mask: write there may be a named user's or
    // group's, and the owning group's own rights are its group:: entry under that mask.
    std::string acl;
    if (!readAccessAcl(fd, &acl)) {
        return OtherWriter::kUnreadableAcl;
    }
    // Root's group is as trusted as root: an installer run with umask 002 leaves such folders.
    if (st.st_gid != 0 && (acl.empty() || aclGrantsWriteToOwningGroup(acl))) {
        return OtherWriter::kGroup;
    }
    if (!acl.empty() && aclGrantsWriteToOthers(acl, trustedUser(rule))) {
        return OtherWriter::kAclEntry;
    }
    return OtherWriter::kNone;
}

// What keeps a folder (fd, with st) out of a walk under rule, or null. Only the stricter
// rules look. holdsCode: the folder of the name a library is loaded by, which the loader
// searches as the library's $ORIGIN for the libraries it needs. There the sticky bit is no
// excuse: it keeps others from replacing entries, not from adding the names the loader wants.
const char* folderProblem(int fd, const struct stat& st, WalkRule rule, bool holdsCode = false) {
    if (rule == WalkRule::kWrite) {
        return nullptr;
    }
    if (!isTrustedOwner(st.st_uid, rule)) {
        return "is owned by another user";
    }
    if (!holdsCode && (st.st_mode & S_ISVTX) != 0) {
        return nullptr;  // others may add entries, never replace ours
    }
    switch (otherWriter(fd, st, rule)) {
        case OtherWriter::kNone:
            return nullptr;
        case OtherWriter::kUnreadableAcl:
            return "has an access ACL that cannot be read";
        case OtherWriter::kOthers:
            return holdsCode ? "holds the library and is writable by others"
                             : "is writable by others without the sticky bit";
        case OtherWriter::kGroup:
            if (holdsCode) {
                return "holds the library and is writable by its group";
            }
            return rule == WalkRule::kLoad ? "is writable by its group without the sticky bit"
                                           : "is writable by a group other than root's without "
                                             "the sticky bit";
        case OtherWriter::kAclEntry:
            return holdsCode ? "holds the library and is writable by another user or group "
                               "through its access ACL"
                             : "is writable by another user or group through its access ACL "
                               "without the sticky bit";
    }
    return nullptr;
}

// Whether what follows `position` in `path` is one last name ("/name": no "/" after it, neither
// "." nor "..").
bool onlyANameFollows(const std::string& path, std::size_t position) {
    const std::size_t start = path.find_first_not_of('/', position);
    if (start == std::string::npos || path.find('/', start) != std::string::npos) {
        return false;
    }
    const std::string name = path.substr(start);
    return name != "." && name != "..";
}

std::string shown(const std::string& where) { return where.empty() ? "/" : where; }

class Walk {
  public:
    Walk(WalkRule rule, WalkEnd end, mode_t createMode, std::string* error)
        : m_rule(rule), m_end(end), m_createMode(createMode), m_error(error) {}

    // The descriptor the end asks for (with *lastName for kParent and kTarget), or -1.
    int run(const std::string& path, std::string* lastName);
    // kTarget: the folder of the path's own last name and that name, once the walk reached it.
    WalkedName takeName() {
        return m_nameFolder.get() >= 0 ? WalkedName(m_nameFolder.release(), m_name) : WalkedName();
    }

  private:
    bool startAtRoot();
    int refuse(const std::string& problem, const std::string& at, int errorNumber = EPERM) {
        return fail(m_error, problem + " (" + shown(at) + ")", errorNumber);
    }
    int cannotOpen(const std::string& at) {
        const int errorNumber = errno;
        return refuse(std::string("cannot be opened: ") + std::strerror(errorNumber), at,
                      errorNumber);
    }
    bool readLink(int linkFd, std::string& target);

    const WalkRule m_rule;
    const WalkEnd m_end;
    const mode_t m_createMode;
    std::string* const m_error;
    Descriptor m_current;  // the folder reached so far
    struct stat m_here {};
    std::string m_where;           // the path of m_current as walked, for the reasons; "" is "/"
    bool m_originChecked = false;  // kLoad: the folder of the name given has been judged
    Descriptor m_nameFolder;       // kTarget: the folder of the path's own last name
    std::string m_name;
};

bool Walk::startAtRoot() {
    m_current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    m_where.clear();
    if (m_current.get() < 0 || ::fstat(m_current.get(), &m_here) != 0) {
        cannotOpen(m_where);
        return false;
    }
    if (const char* problem = folderProblem(m_current.get(), m_here, m_rule)) {
        refuse(problem, m_where);
        return false;
    }
    return true;
}

bool Walk::readLink(int linkFd, std::string& target) {
    char buffer[PATH_MAX];
    // An empty name reads the link the O_PATH descriptor stands on.
    const ssize_t length = ::readlinkat(linkFd, "", buffer, sizeof buffer);
    if (length < 0) {
        return false;
    }
    if (length == 0 || static_cast<size_t>(length) >= sizeof buffer) {
        errno = length == 0 ? ENOENT : ENAMETOOLONG;
        return false;
    }
    target.assign(buffer, static_cast<size_t>(length));
    return true;
}

int Walk::run(const std::string& path, std::string* lastName) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        return fail(m_error, "is not a path", ENOENT);
    }
    std::string todo = path;
    if (todo.front() != '/') {
        // From the folder the tool started in, wherever loaded code has moved the process since.
        std::string start;
        int errorNumber = 0;
        if (!startingFolder(&start, &errorNumber)) {
            return fail(
                m_error,
                std::string("cannot be walked: no working folder: ") + std::strerror(errorNumber),
                errorNumber);
        }
        todo = start + "/" + todo;
    }
    if (!startAtRoot()) {
        return -1;
    }
    int links = 0;
    std::size_t position = 0;
    for (;;) {
        position = todo.find_first_not_of('/', position);
        if (position == std::string::npos) {
            if (m_end == WalkEnd::kParent || m_end == WalkEnd::kTarget) {
                return refuse("names a folder", m_where, EISDIR);
            }
            return m_current.release();
        }
        const std::size_t slash = todo.find('/', position);
        const std::string name = todo.substr(position, slash - position);
        position = slash == std::string::npos ? todo.size() : slash;
        const bool last = todo.find_first_not_of('/', position) == std::string::npos;
        const bool folderMeant = position < todo.size();  // a "/" follows the name
        if (name == ".") {
            continue;
        }
        const std::string at = m_where + "/" + name;
        if (last && !folderMeant && m_rule == WalkRule::kLoad && !m_originChecked) {
            // The first last name is the one the loader is given: the folder reached here is
            // the library's $ORIGIN, also when that name is a link into another folder. It was
            // judged when entered, unless it is "/" or a "." stands before the name.
            m_originChecked = true;
            if (const char* problem = folderProblem(m_current.get(), m_here, m_rule, true)) {
                return refuse(problem, m_where);
            }
        }
        if (last && !folderMeant && m_end == WalkEnd::kParent && name != "..") {
            *lastName = name;
            return m_current.release();
        }
        // A name a read would open: what it stands for is looked at, and only a link is walked on.
        const bool readName = last && !folderMeant && m_end == WalkEnd::kTarget && name != "..";
        if (readName && m_nameFolder.get() < 0) {
            m_nameFolder.reset(::fcntl(m_current.get(), F_DUPFD_CLOEXEC, 0));
            if (m_nameFolder.get() < 0) {
                return cannotOpen(m_where);
            }
            m_name = name;
        }

        Descriptor next(::openat(m_current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (readName && next.get() < 0 && errno == ENOENT) {
            *lastName = name;  // missing: the reader's open says so
            return m_current.release();
        }
        if (next.get() < 0 && errno == ENOENT && m_createMode != 0 && name != "..") {
            // EEXIST: someone made it meanwhile; whatever it is, it is walked as found.
            if (::mkdirat(m_current.get(), name.c_str(), m_createMode) == 0 || errno == EEXIST) {
                next.reset(
                    ::openat(m_current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            }
        }
        struct stat st;
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
            return cannotOpen(at);
        }
        if (readName && !S_ISLNK(st.st_mode)) {
            // Judged by the reader's open, as a write's checked open judges the file it opens.
            *lastName = name;
            return m_current.release();
        }
        if (m_here.st_uid != 0 && st.st_uid != m_here.st_uid) {
            return refuse("passes from a folder of one user into an entry of another", at);
        }

        if (S_ISLNK(st.st_mode)) {
            if (!isTrustedOwner(st.st_uid, m_rule)) {
                return refuse("passes through a link of another user", at);
            }
            std::string target;
            if (++links > kMaxLinks) {
                return refuse("passes through too many links", at, ELOOP);
            }
            if (!readLink(next.get(), target)) {
                return cannotOpen(at);
            }
            // The target takes the link's place; what followed the link follows the target.
            todo = target + todo.substr(position);
            position = 0;
            if (target.front() == '/' && !startAtRoot()) {
                return -1;
            }
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Judged as the library's folder at once where it plainly is one, so that the reason
            // never offers a sticky bit that would not do.
            const bool holdsCode =
                m_rule == WalkRule::kLoad && !m_originChecked && onlyANameFollows(todo, position);
            if (const char* problem = folderProblem(next.get(), st, m_rule, holdsCode)) {
                return refuse(problem, at);
            }
            m_originChecked = m_originChecked || holdsCode;
            m_current.reset(next.release());
            m_here = st;
            m_where = at;
            continue;
        }
        if (!last || folderMeant || m_end != WalkEnd::kAny) {
            return refuse("is not a folder", at, ENOTDIR);
        }
        return next.release();
    }
}

}  // namespace

WalkedName::~WalkedName() {
    if (m_folderFd >= 0) {
        ::close(m_folderFd);
    }
}

WalkedName::WalkedName(WalkedName&& other) noexcept
    : m_folderFd(std::exchange(other.m_folderFd, -1)), m_name(std::move(other.m_name)) {}

WalkedName& WalkedName::operator=(WalkedName&& other) noexcept {
    if (this != &other) {
        if (m_folderFd >= 0) {
            ::close(m_folderFd);
        }
        m_folderFd = std::exchange(other.m_folderFd, -1);
        m_name = std::move(other.m_name);
    }
    return *this;
}

WalkedName walkToName(const std::string& path, WalkRule rule, std::string* error,
                      WalkedName* target) {
    std::string name;
    if (target == nullptr) {
        const int fd = Walk(rule, WalkEnd::kParent, 0, error).run(path, &name);
        return fd >= 0 ? WalkedName(fd, name) : WalkedName();
    }
    Walk walk(rule, WalkEnd::kTarget, 0, error);
    const int fd = walk.run(path, &name);
    *target = fd >= 0 ? WalkedName(fd, name) : WalkedName();
    return walk.takeName();
}

int walkToFolder(const std::string& path, WalkRule rule, std::string* error, mode_t createMode) {
    return Walk(rule, WalkEnd::kFolder, createMode, error).run(path, nullptr);
}

int walkToFile(const std::string& path, WalkRule rule, std::string* error) {
    return Walk(rule, WalkEnd::kAny, 0, error).run(path, nullptr);
}

bool othersMayAddEntries(int folderFd) {
    struct stat st;
    return ::fstat(folderFd, &st) != 0 || !isTrustedOwner(st.st_uid, WalkRule::kWrite) ||
           otherWriter(folderFd, st, WalkRule::kWrite) != OtherWriter::kNone;
}

int reopenFolder(int folderFd) {
    return ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace qx
