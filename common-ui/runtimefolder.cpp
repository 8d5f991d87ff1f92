#include "common-ui/runtimefolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>


namespace commonui {

namespace {

// An open descriptor, closed with the object.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0)
                close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Links followed on one walk at most, as the system itself allows.
constexpr int kMaxLinks = 40;

bool UserOrRoot(uid_t owner, uid_t uid)
{
    return owner == uid || owner == 0;
}

// Whether a user other than `uid` and root could remove or replace an
// entry owned by `entryOwner` in the folder `folder`: the folder is someone
// else's, or others may write into it and it is not sticky or the entry is
// not the user's or root's.
bool OthersCanReplace(const struct stat &folder, uid_t entryOwner, uid_t uid)
{
    if (!UserOrRoot(folder.st_uid, uid))
        return true;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return false;
    return (folder.st_mode & S_ISVTX) == 0 || !UserOrRoot(entryOwner, uid);
}

// The names of a path's components, "" and "." left out.
void AppendComponents(const std::string &path, std::deque<std::string> &out, bool atFront)
{
    std::deque<std::string> parts;
    for (size_t begin = 0; begin <= path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        begin = end + 1;
    }
    if (atFront)
        out.insert(out.begin(), parts.begin(), parts.end());
    else
        out.insert(out.end(), parts.begin(), parts.end());
}

// The text of the link open at `fd` (opened with O_PATH | O_NOFOLLOW);
// empty when it cannot be read.
std::string LinkText(int fd)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(fd, "", text.data(), text.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The folder at the absolute `path`, opened one component at a time from
// "/" without letting the system follow a link, so that what is checked is
// what is used. Every entry on the way must be one that no user other than
// `uid` and root can remove or replace (OthersCanReplace), so that the path
// keeps naming this folder for as long as the program uses it. A link is
// followed by reading it once, under the same rule; the last component may
// be a link only when `lastMayBeLink`. With `create`, missing folders are
// made (0700) in their opened parent. An invalid descriptor when the path
// does not pass; *st receives the folder's status.
Descriptor OpenFolderNoOtherUserCanChange(const std::string &path, uid_t uid, bool create,
                                          bool lastMayBeLink, struct stat *st)
{
    if (path.empty() || path[0] != '/')
        return Descriptor();
    auto openRoot = [st]() {
        Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.get() >= 0 && fstat(root.get(), st) != 0)
            return Descriptor();
        return root;
    };
    Descriptor folder = openRoot();
    std::deque<std::string> rest;
    AppendComponents(path, rest, false);
    int links = 0;
    while (folder.get() >= 0 && !rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        Descriptor entry(openat(folder.get(), name.c_str(), flags));
        // A folder is made only where the rule below accepts it.
        if (entry.get() < 0 && errno == ENOENT && create && !OthersCanReplace(*st, uid, uid)) {
            if (mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
                return Descriptor();
            entry = Descriptor(openat(folder.get(), name.c_str(), flags));
        }
        struct stat entrySt;
        if (entry.get() < 0 || fstat(entry.get(), &entrySt) != 0 ||
            OthersCanReplace(*st, entrySt.st_uid, uid))
            return Descriptor();
        if (S_ISLNK(entrySt.st_mode)) {
            if ((rest.empty() && !lastMayBeLink) || ++links > kMaxLinks)
                return Descriptor();
            const std::string text = LinkText(entry.get());
            if (text.empty())
                return Descriptor();
            AppendComponents(text, rest, true);
            if (text[0] == '/')
                folder = openRoot();
            continue;
        }
        if (!S_ISDIR(entrySt.st_mode))
            return Descriptor();
        folder = std::move(entry);
        *st = entrySt;
    }
    return folder;
}

wxString WithoutTrailingSeparators(wxString path)
{
    while (path.length() > 1 && path.EndsWith(wxT("/")))
        path.RemoveLast();
    return path;
}

} // namespace

// Each folder is opened without following links and checked on its open
// descriptor, and the folder made in the cache folder is made and narrowed
// relative to the cache folder's descriptor. The callers need a path (the
// single-instance lock, the sockets, which other processes reach by the same
// path, and messages): so the walk accepts only paths that no other user
// can change afterwards, and the path is what is answered.
wxString GetUserRuntimeFolder(const wxString &xdgRuntimeDir, const wxString &cacheFolder,
                              uid_t uid)
{
    struct stat st;
    if (xdgRuntimeDir.StartsWith(wxT("/"))) {
        const wxString folder = WithoutTrailingSeparators(xdgRuntimeDir);
        const Descriptor run(OpenFolderNoOtherUserCanChange(std::string(folder.fn_str()), uid, false,
                                                            false, &st));
        if (run.get() >= 0 && st.st_uid == uid && (st.st_mode & 077) == 0)
            return folder;
    }
    if (!cacheFolder.StartsWith(wxT("/")))
        return wxString();
    // The cache folder may be a link (the user may keep the cache
    // elsewhere); it must belong to the user and be closed to others, so
    // that no other user can make the folder in it first.
    const wxString cache = WithoutTrailingSeparators(cacheFolder);
    const Descriptor cacheFd(
        OpenFolderNoOtherUserCanChange(std::string(cache.fn_str()), uid, true, true, &st));
    if (cacheFd.get() < 0 || st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return wxString();
    const std::string name = "halvo-" + std::to_string(static_cast<unsigned long>(uid));
    if (mkdirat(cacheFd.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return wxString();
    // A real folder (not a link) of the user's; a wider mode is narrowed.
    // Nobody else can replace the entry between the check and the change:
    // the cache folder is the user's and closed to others.
    const Descriptor folder(
        openat(cacheFd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != uid)
        return wxString();
    if ((st.st_mode & 077) != 0 && fchmodat(cacheFd.get(), name.c_str(), 0700, 0) != 0)
        return wxString();
    return cache + wxT("/") + wxString(name.c_str(), *wxConvFileName);
}

wxString GetUserCacheFolder()
{
    const char *cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return wxString(cache, *wxConvFileName);
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd *account = getpwuid(geteuid());
        home = account ? account->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return wxString();
    return WithoutTrailingSeparators(wxString(home, *wxConvFileName)) + wxT("/.cache");
}

wxString GetUserRuntimeFolder()
{
    const char *xdg = std::getenv("XDG_RUNTIME_DIR");
    return GetUserRuntimeFolder(xdg ? wxString(xdg, *wxConvFileName) : wxString(),
                                GetUserCacheFolder(), geteuid());
}

wxString MakeRuntimeSocketPath(const wxString &folder, const wxString &prefix,
                               const wxString &userId, const wxString &suffix)
{
    if (folder.empty())
        return wxString();
    const wxString base = WithoutTrailingSeparators(folder) + wxT("/");
    const auto bytes = [](const wxString &text) { return text.utf8_str().length(); };
    wxString path = base + prefix + userId + suffix;
    if (bytes(path) <= kMaxSocketPathBytes)
        return path;
    std::uint64_t hash = 14695981039346656037ULL;
    const wxScopedCharBuffer utf8 = userId.utf8_str();
    for (size_t i = 0; i < utf8.length(); ++i) {
        hash ^= static_cast<unsigned char>(utf8.data()[i]);
        hash *= 1099511628211ULL;
    }
    path = base + prefix + wxString::Format(wxT("%016llx"), static_cast<unsigned long long>(hash)) +
           suffix;
    return bytes(path) <= kMaxSocketPathBytes ? path : wxString();
}

wxString BuildServiceName(const wxString &vendor, const wxString &application,
                          const wxString &userId)
{
    return MakeRuntimeSocketPath(GetUserRuntimeFolder(), vendor + wxT(".") + application + wxT("."),
                                 userId, kServiceSuffix);
}

} // namespace commonui
