#include "common-ui/runtimefolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>


namespace commonui {

namespace {

// A real folder (not a link) owned by `uid`; a folder with group or other
// permissions is narrowed to 0700 when `narrow`, else refused.
bool IsPrivateFolder(const wxString &path, uid_t uid, bool narrow)
{
    struct stat st;
    const wxCharBuffer native = path.fn_str();
    if (lstat(native, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return false;
    if ((st.st_mode & 077) != 0) {
        if (!narrow || chmod(native, 0700) != 0)
            return false;
    }
    return true;
}

wxString WithoutTrailingSeparators(wxString path)
{
    while (path.length() > 1 && path.EndsWith(wxT("/")))
        path.RemoveLast();
    return path;
}

// Creates the absolute folder `path` and its missing parents, each 0700.
void MakeFolders(const wxString &path)
{
    const std::string native(path.fn_str());
    for (size_t slash = native.find('/', 1); ; slash = native.find('/', slash + 1)) {
        const std::string part = native.substr(0, slash);
        if (!part.empty())
            mkdir(part.c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

// A folder (links followed: the user may keep the cache elsewhere) that
// belongs to `uid` and that nobody else may write into: no one else can
// create or replace an entry in it.
bool IsOwnClosedFolder(const wxString &path, uid_t uid)
{
    struct stat st;
    return stat(path.fn_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

wxString GetUserRuntimeFolder(const wxString &xdgRuntimeDir, const wxString &cacheFolder,
                              uid_t uid)
{
    if (xdgRuntimeDir.StartsWith(wxT("/"))) {
        const wxString folder = WithoutTrailingSeparators(xdgRuntimeDir);
        if (IsPrivateFolder(folder, uid, false))
            return folder;
    }
    if (!cacheFolder.StartsWith(wxT("/")))
        return wxString();
    const wxString cache = WithoutTrailingSeparators(cacheFolder);
    MakeFolders(cache);
    if (!IsOwnClosedFolder(cache, uid))
        return wxString();
    const wxString folder =
        cache + wxT("/halvo-") + wxString::Format(wxT("%lu"), static_cast<unsigned long>(uid));
    if (mkdir(folder.fn_str(), 0700) != 0 && errno != EEXIST)
        return wxString();
    return IsPrivateFolder(folder, uid, true) ? folder : wxString();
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
