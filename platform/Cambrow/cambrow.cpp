// Our own libCambrow.so: keeps the one selector session of the process.
// A session opens for a named application and stays open until
// CloseSession.
#include "platform/Cambrow/cambrow.h"

#include <atomic>

#define CAMBROW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<bool> g_sessionOpen{false};
}

CAMBROW_EXPORT bool OpenSession(const std::wstring &application)
{
    if (application.empty())
        return false;
    g_sessionOpen = true;
    return true;
}

CAMBROW_EXPORT void CloseSession()
{
    g_sessionOpen = false;
}

CAMBROW_EXPORT bool IsSessionOpen()
{
    return g_sessionOpen;
}
