/*
 * Loads shared libraries by name with dlopen and looks up entry points in them. DynamicLibrary
 * objects of equal name share one counted DynamicLibraryDetails entry in a mutex-guarded list,
 * acquired in the constructor and released in the destructor. COrlettLibrary keeps its own handle
 * outside that list and needs Load, then CreateInterface, before its forwarding calls reach the
 * library; without an interface they do nothing or return a default. CRuntimeHelperLibrary
 * forwards to function pointers set by BindHooks.
 */
#include "common-ui/dynamiclibrary.h"

#include <dlfcn.h>

#include "common-ui/folders.h"

namespace commonui {

namespace {

std::mutex &ListMutex()
{
    static std::mutex mutex;
    return mutex;
}

DynamicLibraryDetails *g_libraryList = nullptr; // head of the list, under ListMutex

void *OpenLibrary(const wxString &name, int flags)
{
    if (name.empty())
        return nullptr;
    if (name.Find('/') == wxNOT_FOUND) {
        // The folder ends with a separator, so the name can be appended directly. When this
        // attempt fails, the dlopen below searches the system's way.
        const wxString folder = GetProgramFolder();
        if (!folder.empty()) {
            if (void *handle = dlopen((folder + name).fn_str(), flags))
                return handle;
        }
    }
    return dlopen(name.fn_str(), flags);
}

} // namespace

DynamicLibraryDetails::DynamicLibraryDetails(const wxString &name) : m_name(name)
{
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from resolving references in libraries loaded afterwards.
    m_handle = OpenLibrary(name, RTLD_NOW | RTLD_LOCAL);
}

DynamicLibraryDetails::~DynamicLibraryDetails()
{
    if (m_handle)
        dlclose(m_handle);
}

DynamicLibraryDetails *DynamicLibraryDetails::Acquire(const wxString &name)
{
    // Held while the library loads as well, so two threads asking for one name cannot load it
    // twice. The mutex is not recursive: static initialisers of a loaded library must not call
    // Acquire.
    std::lock_guard<std::mutex> lock(ListMutex());
    DynamicLibraryDetails *previous = nullptr;
    for (DynamicLibraryDetails *entry = g_libraryList; entry; entry = entry->m_next) {
        // Names are compared as written, so two spellings of one file get separate entries.
        if (entry->m_name == name) {
            ++entry->m_refCount;
            // Without a previous entry the match is already the head and nothing moves.
            if (previous) {
                previous->m_next = entry->m_next;
                entry->m_next = g_libraryList;
                g_libraryList = entry;
            }
            return entry;
        }
        previous = entry;
    }
    auto *entry = new DynamicLibraryDetails(name);
    // A failed load leaves no entry behind, so the next Acquire of this name tries again.
    if (!entry->IsLoaded()) {
        delete entry;
        return nullptr;
    }
    entry->m_next = g_libraryList;
    g_libraryList = entry;
    return entry;
}

void DynamicLibraryDetails::Release(DynamicLibraryDetails *details)
{
    if (!details)
        return;
    std::lock_guard<std::mutex> lock(ListMutex());
    // With two holders the count goes from 2 to 1 and the library stays; the second release
    // reaches 0 and unloads it, after which addresses from GetSymbol are invalid.
    if (--details->m_refCount > 0)
        return;
    // `link` points at the pointer leading to the entry, so the head and later entries are
    // unlinked the same way.
    DynamicLibraryDetails **link = &g_libraryList;
    while (*link && *link != details)
        link = &(*link)->m_next;
    if (*link)
        *link = details->m_next;
    delete details;
}

void *DynamicLibraryDetails::GetSymbol(const wxString &name) const
{
    if (!m_handle || name.empty())
        return nullptr;
    return dlsym(m_handle, name.utf8_str());
}

DynamicLibrary::DynamicLibrary(const wxString &name)
    : m_details(DynamicLibraryDetails::Acquire(name))
{
}

DynamicLibrary::~DynamicLibrary()
{
    DynamicLibraryDetails::Release(m_details);
}

bool DynamicLibrary::IsLoaded() const
{
    return m_details && m_details->IsLoaded();
}

void *DynamicLibrary::GetSymbol(const wxString &name) const
{
    return IsLoaded() ? m_details->GetSymbol(name) : nullptr;
}

// ---------------------------------------------------------------------------

COrlettLibrary &COrlettLibrary::Instance()
{
    // Destroyed at exit: the interface first, then the library.
    static COrlettLibrary instance;
    return instance;
}

COrlettLibrary::COrlettLibrary() = default;

COrlettLibrary::~COrlettLibrary()
{
    Unload();
}

void COrlettLibrary::Unload()
{
    // The interface's destructor is code inside the library, so it must run before dlclose.
    delete m_interface;
    m_interface = nullptr;
    m_getIOrlett = nullptr;
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    // Lets a later Load try again, possibly with another path.
    m_loaded = false;
}

bool COrlettLibrary::Load()
{
    if (!m_loaded) {
        // Set before the attempt, so a failed load is not repeated until Unload resets it.
        m_loaded = true;
        const wxString path = m_libraryPath.empty()
                                  ? GetProgramFolder() + wxT("libOrlett.so")
                                  : m_libraryPath;
        m_handle = dlopen(path.fn_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            m_getIOrlett = reinterpret_cast<GetIOrlettFn>(dlsym(m_handle, "GetIOrlett"));
    }
    return m_getIOrlett != nullptr;
}

void COrlettLibrary::CreateInterface(wxWindow *parent, int language, const wxString &application,
                                     const wxString &preferencesPath, const wxString &instrument,
                                     int mode)
{
    // The old object goes even when no new one can be made, so a failed call leaves no interface
    // and ShowDialog then returns -1.
    delete m_interface;
    m_interface = nullptr;
    if (!m_getIOrlett)
        return;
    try {
        m_interface = m_getIOrlett(parent, language, application, preferencesPath, instrument, mode);
    } catch (...) {
        m_interface = nullptr;
    }
}

int COrlettLibrary::ShowDialog(bool *flag)
{
    return m_interface ? m_interface->ShowDialog(flag) : -1;
}

void COrlettLibrary::GetSettings(norvane::MeasureSettings *settings)
{
    // Without an interface the caller's record stays untouched.
    if (m_interface)
        m_interface->GetSettings(settings);
}

void COrlettLibrary::SetSettings(norvane::MeasureSettings *settings, bool flag, int value,
                                 const wxString &text)
{
    if (m_interface)
        m_interface->SetSettings(settings, flag, value, text);
}

bool COrlettLibrary::GetState()
{
    return m_interface ? m_interface->GetState() : false;
}

void COrlettLibrary::SetData(void *data, int size)
{
    if (m_interface)
        m_interface->SetData(data, size);
}

// ---------------------------------------------------------------------------

CRuntimeHelperLibrary &CRuntimeHelperLibrary::Instance()
{
    static CRuntimeHelperLibrary instance;
    return instance;
}

bool CRuntimeHelperLibrary::CallTextHook1(const wxString &text)
{
    // The text pointer is good only during the call, so a hook that needs the text later must copy
    // it.
    return m_textHook1 ? m_textHook1(m_userData, text.wc_str()) : false;
}

bool CRuntimeHelperLibrary::CallTextHook2(const wxString &text)
{
    return m_textHook2 ? m_textHook2(m_userData, text.wc_str()) : false;
}

bool CRuntimeHelperLibrary::CallTextHook3(const wxString &text)
{
    return m_textHook3 ? m_textHook3(m_userData, text.wc_str()) : false;
}

bool CRuntimeHelperLibrary::CallQueryHook(int value, void *output)
{
    return m_queryHook ? m_queryHook(m_userData, value, output) : false;
}

void CRuntimeHelperLibrary::BindHooks(void *userData, TextHook textHook1, TextHook textHook2,
                                      TextHook textHook3, QueryHook queryHook)
{
    // All five values are replaced together. `userData` is handed to each hook as its first
    // argument and is not freed here, so it must outlive the binding.
    m_userData = userData;
    m_textHook1 = textHook1;
    m_textHook2 = textHook2;
    m_textHook3 = textHook3;
    m_queryHook = queryHook;
}

} // namespace commonui
