// Libraries of the suite that are not linked but loaded by name while the
// program runs. A missing library or entry point only disables the feature
// that needs it.
#pragma once

#include <mutex>

#include <wx/string.h>

class wxWindow;

namespace norvane {
struct MeasureSettings;
}

namespace commonui {

// One loaded library, shared by every DynamicLibrary of the same name
// through a process-wide list (guarded by a mutex).
class DynamicLibraryDetails
{
public:
    virtual ~DynamicLibraryDetails();

    // The entry of `name` with its count raised by one (moved to the head of
    // the list), or a newly loaded one; nullptr when the library does not
    // load. A name without a '/' is looked for in the program folder first,
    // then by the system's search.
    static DynamicLibraryDetails *Acquire(const wxString &name);
    // Lowers the count; at zero the entry leaves the list and the library is
    // unloaded. nullptr is ignored.
    static void Release(DynamicLibraryDetails *details);

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of the exported entry point, or nullptr.
    void *GetSymbol(const wxString &name) const;
    const wxString &GetName() const { return m_name; }

    DynamicLibraryDetails(const DynamicLibraryDetails &) = delete;
    DynamicLibraryDetails &operator=(const DynamicLibraryDetails &) = delete;

private:
    explicit DynamicLibraryDetails(const wxString &name);

    wxString m_name;
    void *m_handle = nullptr;
    int m_refCount = 1;
    DynamicLibraryDetails *m_next = nullptr;
};

class DynamicLibrary
{
public:
    explicit DynamicLibrary(const wxString &name);
    virtual ~DynamicLibrary();

    DynamicLibrary(const DynamicLibrary &) = delete;
    DynamicLibrary &operator=(const DynamicLibrary &) = delete;

    bool IsLoaded() const;
    // nullptr when no library is held or the name is not exported.
    void *GetSymbol(const wxString &name) const;

private:
    DynamicLibraryDetails *m_details = nullptr;
};

// The interface object of the device-settings library Orlett, used through
// its virtual operations in this order.
class IOrlett
{
public:
    // Shows the settings dialog; the library may set *flag.
    virtual int ShowDialog(bool *flag) = 0;
    // Fills the record with the settings chosen.
    virtual void GetSettings(norvane::MeasureSettings *settings) = 0;
    // Presets the dialog from the record.
    virtual void SetSettings(norvane::MeasureSettings *settings, bool flag, int value,
                             wxString text) = 0;
    virtual bool GetState() = 0;
    virtual void SetData(void *data, int size) = 0;
    // Releases the object (the library's own delete).
    virtual ~IOrlett() = default;
};

// "GetIOrlett": parent window, language id, application name, preferences
// path, instrument name, mode; the new interface object or nullptr.
using GetIOrlettFn = IOrlett *(*)(wxWindow *parent, int language, wxString application,
                                  wxString preferencesPath, wxString instrument, int mode);

// The device-settings library "Orlett.dll" (libOrlett.so in the program
// folder). Main thread only.
class COrlettLibrary
{
public:
    static COrlettLibrary &Instance();

    // Loads the library and binds "GetIOrlett" the first time; later calls
    // do nothing. True when the entry point is bound.
    bool Load();
    // Releases the previous interface object, then, when the entry point is
    // bound, stores what it returns for these arguments.
    void CreateInterface(wxWindow *parent, int language, const wxString &application,
                         const wxString &preferencesPath, const wxString &instrument, int mode);
    // The interface's answer; -1 without an interface.
    int ShowDialog(bool *flag);
    void GetSettings(norvane::MeasureSettings *settings);
    void SetSettings(norvane::MeasureSettings *settings, bool flag, int value, const wxString &text);
    // False without an interface.
    bool GetState();
    void SetData(void *data, int size);

    bool HasInterface() const { return m_interface != nullptr; }

    // Loads from `path` in place of the program folder's library; for tests
    // (call before Load).
    void SetLibraryPath(const wxString &path) { m_libraryPath = path; }
    // Releases the interface and unloads the library, as at exit.
    void Unload();

    COrlettLibrary(const COrlettLibrary &) = delete;
    COrlettLibrary &operator=(const COrlettLibrary &) = delete;

private:
    COrlettLibrary();
    ~COrlettLibrary();

    wxString m_libraryPath;
    void *m_handle = nullptr;
    GetIOrlettFn m_getIOrlett = nullptr;
    IOrlett *m_interface = nullptr;
    bool m_loaded = false;
};

// The slot for an optional hook library; nothing loads one into it, so every
// call answers false.
class CRuntimeHelperLibrary
{
public:
    using TextHook = bool (*)(void *userData, const wchar_t *text);
    using QueryHook = bool (*)(void *userData, int value, void *output);

    static CRuntimeHelperLibrary &Instance();
    bool IsLoaded() const { return m_handle != nullptr; }
    bool CallTextHook1(const wxString &text);
    bool CallTextHook2(const wxString &text);
    bool CallTextHook3(const wxString &text);
    bool CallQueryHook(int value, void *output);

    // Binds hooks without a library (a host that embeds them, or a test);
    // null hooks unbind. Main thread only.
    void BindHooks(void *userData, TextHook textHook1, TextHook textHook2, TextHook textHook3,
                   QueryHook queryHook);

private:
    CRuntimeHelperLibrary() = default;
    using FreeHook = void (*)(void *userData);
    void *m_handle = nullptr;
    void *m_userData = nullptr;
    FreeHook m_freeHook = nullptr;
    TextHook m_textHook1 = nullptr;
    TextHook m_textHook2 = nullptr;
    TextHook m_textHook3 = nullptr;
    QueryHook m_queryHook = nullptr;
};

} // namespace commonui
