// COptimizerLibrary: the profile optimiser Polvane, loaded by name from the
// program folder with all thirteen entry points bound. One wrapper exists at
// a time; Acquire and Release count its users (guarded by a mutex), and the
// last Release frees the library's user data ("dllFree") and unloads it.
#pragma once

#include <mutex>

#include <wx/string.h>

#include "platform/Polvane/polvane.h"

namespace norvane {

class COptimizerLibrary
{
public:
    // The wrapper with one more user; nullptr when the library or one of its
    // entry points is missing.
    static COptimizerLibrary *Acquire();
    // One user less; the last one unloads the library.
    static void Release();

    // Library file loaded by Acquire; empty (the default) means
    // "libPolvane.so" in the program folder. For tests.
    static void SetLibraryPath(const wxString &path);

    // "dllInit" with the callback and the folder; 0, or -1 when the call
    // threw.
    int Init(PolvaneProgressFn progress, const wxString &folder);
    // "optimize1" on the profile file; its answer, or -1 when the call threw.
    // `first` and `second` are left as they are.
    int Optimize(const wxString &profilePath, double *first, double *second);

    COptimizerLibrary(const COptimizerLibrary &) = delete;
    COptimizerLibrary &operator=(const COptimizerLibrary &) = delete;

private:
    COptimizerLibrary() = default;
    ~COptimizerLibrary();
    bool Load(const wxString &path);

    void *m_entryPoints[13] = {};
    void *m_userData = nullptr;
    int m_refCount = 1;
    void *m_handle = nullptr;
};

} // namespace norvane
