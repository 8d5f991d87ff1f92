// The preferences dialog library "Dunmore", loaded while the program runs
// from the suite's installation folder: the value "Path" of group "4.0" in
// the machine-wide file of the configuration "Halvo LMR".
//
//   CPreferencesLibrary library(wxT("Kelpin"), 0);
//   library.Run();   // shows the library's modal preferences dialog
//
// The dialog writes the suite's preferences (common-ui/preferences.h)
// itself.
#pragma once

#include <wx/string.h>

namespace commonui {

// The library's interface object, used through its virtual operations in
// this order.
class IPreferences
{
public:
    // Not used by the programs.
    virtual void Reserved() = 0;
    // Shows the modal preferences dialog for the program name.
    virtual void ShowPreferences(wxString programName) = 0;

protected:
    ~IPreferences() = default; // released by "DestroyPreferences"
};

// "CreatePreferences": language id (wxWidgets 2.8 code), program name,
// address of the interface pointer to set.
using CreatePreferencesFn = void (*)(int languageId, wxString programName,
                                     IPreferences **preferences);
// "DestroyPreferences": releases the interface and clears the pointer.
using DestroyPreferencesFn = void (*)(IPreferences **preferences);

class CPreferencesLibrary
{
public:
    // `languageId` 0 stands for the current locale's language.
    CPreferencesLibrary(const wxString &programName, int languageId);
    // Unloads the library.
    ~CPreferencesLibrary();
    CPreferencesLibrary(const CPreferencesLibrary &) = delete;
    CPreferencesLibrary &operator=(const CPreferencesLibrary &) = delete;

    // Loads "<Path>/Dunmore" by its absolute path, without changing the
    // working folder; a loaded library stays loaded. False without "Path",
    // with a relative one, or when the library does not load.
    bool Load();
    // Load, then "CreatePreferences"; true when an interface was obtained.
    bool Create();
    // Load, then "DestroyPreferences"; true when the interface is then gone.
    bool Destroy();
    // Create; with an interface, its dialog for the program name, then
    // Destroy.
    void Run();

    bool IsLoaded() const { return m_handle != nullptr; }
    bool HasInterface() const { return m_preferences != nullptr; }
    // The library file Load uses: "<Path>/Dunmore", with "Path" of group
    // "4.0" read from the machine-wide "Halvo LMR" file only (never from
    // the user's file); empty without it.
    static wxString LibraryPath();

private:
    wxString m_programName;
    int m_languageId;
    IPreferences *m_preferences = nullptr;
    void *m_handle = nullptr;
};

} // namespace commonui
