/*
 * Loads the optimiser library at run time and shares one wrapper among its users by a reference
 * count. Acquire loads and binds it on first use, Init lets the library set up its user data,
 * Optimize passes that data back, and the last Release destroys the wrapper. Init therefore has to
 * come before Optimize.
 */
#include "norvane/core/optimizerlibrary.h"

#include <dlfcn.h>

#include "common-ui/folders.h"
#include "norvane/core/constants.h"

namespace norvane {

namespace {

std::mutex g_mutex;                        // guards the three below
COptimizerLibrary *g_optimizer = nullptr;
wxString g_libraryPath;

// Indexes into m_entryPoints, which Load fills in the order of kPolvaneEntryPoints; both must
// change together.
enum { kDllInit = 0, kDllFree = 1, kOptimize1 = 3 };

} // namespace

void COptimizerLibrary::SetLibraryPath(const wxString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Takes effect at the next load; while a wrapper exists, Acquire returns that one whatever the
    // path.
    g_libraryPath = path;
}

COptimizerLibrary *COptimizerLibrary::Acquire()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_optimizer) {
        // A new wrapper starts with a count of 1, so only later users are added here.
        ++g_optimizer->m_refCount;
        return g_optimizer;
    }
    const wxString path = g_libraryPath.empty()
                              ? commonui::GetProgramFolder() + wxString(FileToStart(L"Polvane.dll"))
                              : g_libraryPath;
    auto *optimizer = new COptimizerLibrary();
    if (!optimizer->Load(path)) {
        // The destructor also closes a library that opened but lacked an entry point.
        delete optimizer;
        return nullptr;
    }
    g_optimizer = optimizer;
    return optimizer;
}

void COptimizerLibrary::Release()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_optimizer)
        return;
    if (--g_optimizer->m_refCount > 0)
        return;
    delete g_optimizer;
    g_optimizer = nullptr;
}

bool COptimizerLibrary::Load(const wxString &path)
{
    m_handle = dlopen(path.fn_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return false;
    for (int i = 0; i < 13; ++i) {
        m_entryPoints[i] = dlsym(m_handle, kPolvaneEntryPoints[i]);
        if (!m_entryPoints[i])
            return false;
    }
    return true;
}

COptimizerLibrary::~COptimizerLibrary()
{
    if (!m_handle)
        return;
    // The user data must be freed before dlclose, since the code that frees it is unloaded there.
    // An exception leaving a destructor would end the program, so it is swallowed.
    if (m_userData && m_entryPoints[kDllFree]) {
        try {
            reinterpret_cast<PolvaneFreeFn>(m_entryPoints[kDllFree])(m_userData);
        } catch (...) {
        }
    }
    m_userData = nullptr;
    dlclose(m_handle);
}

int COptimizerLibrary::Init(PolvaneProgressFn progress, const wxString &folder)
{
    try {
        reinterpret_cast<PolvaneInitFn>(m_entryPoints[kDllInit])(progress, &m_userData,
                                                                  folder.wc_str());
    } catch (...) {
        return -1;
    }
    return 0;
}

int COptimizerLibrary::Optimize(const wxString &profilePath, double * /*first*/,
                                double * /*second*/)
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    try {
        // Kept in a local so the converted path outlives the call that reads it.
        const auto path = profilePath.mb_str(*wxConvFileName);
        return reinterpret_cast<PolvaneOptimizeFn>(m_entryPoints[kOptimize1])(
            m_userData, path.data(), &first, &second);
    } catch (...) {
        return -1;
    }
}

} // namespace norvane
