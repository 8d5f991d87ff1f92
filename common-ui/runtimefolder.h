// The per-user folder for the suite's local sockets and locks (single-
// instance locks, raise services, contextual help): $XDG_RUNTIME_DIR when it
// is a private folder of the user, else "halvo-<uid>" in the user's own
// cache folder, created with mode 0700 where no other user can make it
// first.
#pragma once

#include <sys/types.h>

#include <wx/string.h>

namespace commonui {

// Longest socket path the system accepts (sun_path without its final NUL).
inline constexpr size_t kMaxSocketPathBytes = 107;

// The runtime folder of the current user, without a trailing separator:
// $XDG_RUNTIME_DIR when it is an absolute path to a real folder (not a
// link) owned by the user and closed to others; otherwise
// "<cache folder>/halvo-<uid>" (GetUserCacheFolder). The cache folder is
// created 0700 when missing and must belong to the user and be writable by
// nobody else, so that no other user can make the folder first; the folder
// is created 0700 when missing and accepted only when it is a real folder
// owned by the user (a wider mode is narrowed to 0700). Either path is
// walked from "/" one folder at a time without the system following links,
// and accepted only when no other user (root aside) can change what it
// names: every folder on the way belongs to the user or root and is closed
// to others, or is sticky with the entry the user's or root's; a link on
// the way is followed only under the same rule. Empty when no such folder
// can be had. A shared temporary folder is never used.
wxString GetUserRuntimeFolder();

// The same decision for explicit inputs (tests): `xdgRuntimeDir` may be
// empty; `cacheFolder` is the user's cache folder.
wxString GetUserRuntimeFolder(const wxString &xdgRuntimeDir, const wxString &cacheFolder,
                              uid_t uid);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else
// "<home>/.cache" ($HOME, else the account's home folder); empty when
// neither is known.
wxString GetUserCacheFolder();

// The socket path "<folder>/<prefix><userId><suffix>". When that is longer
// than kMaxSocketPathBytes (UTF-8), the user id is replaced by the 16
// hexadecimal digits of its 64-bit FNV-1a hash; empty when even that does
// not fit or `folder` is empty.
wxString MakeRuntimeSocketPath(const wxString &folder, const wxString &prefix,
                               const wxString &userId, const wxString &suffix);

// The suite's vendor name and the suffix of its service sockets.
inline constexpr wchar_t kVendorName[] = L"Korvanti";
inline constexpr wchar_t kServiceSuffix[] = L".ipc";

// The socket path of a service of the suite (a program's raise service, a
// contextual-help service): "<runtime folder>/<vendor>.<application>.
// <userId>.ipc" through MakeRuntimeSocketPath in GetUserRuntimeFolder().
// Empty when there is no usable runtime folder.
wxString BuildServiceName(const wxString &vendor, const wxString &application,
                          const wxString &userId);

} // namespace commonui
