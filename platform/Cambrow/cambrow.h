// Entry points of the Cambrow library (libCambrow.so), the profile selector
// session. Callers load the library at run time and look the entry points
// up by these names.
#pragma once

#include <string>

// "OpenSession": opens the selector session for the named application;
// true when the session is open.
using CambrowOpenSessionFn = bool (*)(const std::wstring &application);
// "CloseSession": closes the session opened by OpenSession.
using CambrowCloseSessionFn = void (*)();
// "IsSessionOpen": whether a session is open now.
using CambrowIsSessionOpenFn = bool (*)();

inline constexpr wchar_t kCambrowOpenSession[] = L"OpenSession";
inline constexpr wchar_t kCambrowCloseSession[] = L"CloseSession";
inline constexpr wchar_t kCambrowIsSessionOpen[] = L"IsSessionOpen";
