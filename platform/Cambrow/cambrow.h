// Entry points of the Cambrow library (libCambrow.so), the profile selector
// session and its chooser dialogs. Callers load the library at run time and
// look the entry points up by these names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxWindow;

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

// One chosen profile as the selector hands it out.
struct SelectedProfileEntry
{
    wxString path;
    wxString name;
    wxString extra1; // not used by the suite
    wxString extra2; // not used by the suite
};

// An owning list of chosen profiles: the selector allocates the entries
// (new), the list deletes them when it is emptied or destroyed.
class SelectedProfileArray
{
public:
    SelectedProfileArray() = default;
    ~SelectedProfileArray() { Empty(); }
    SelectedProfileArray(const SelectedProfileArray &) = delete;
    SelectedProfileArray &operator=(const SelectedProfileArray &) = delete;

    // Takes ownership of `entry`.
    void Add(SelectedProfileEntry *entry) { m_entries.push_back(entry); }
    std::size_t GetCount() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    SelectedProfileEntry *Item(std::size_t index) const { return m_entries.at(index); }
    // Deletes every entry, then clears the list.
    void Empty()
    {
        for (SelectedProfileEntry *entry : m_entries)
            delete entry;
        m_entries.clear();
    }

private:
    std::vector<SelectedProfileEntry *> m_entries;
};

// The chooser dialog the two entry points below hand out. The object
// belongs to the library (it lives until the library is unloaded); callers
// use its two operations in this order.
class ICambrowSelector
{
public:
    // Shows the dialog modally; the closing id (5100 when the user
    // confirmed a choice).
    virtual int ShowModal() = 0;
    // Appends the chosen profiles as new entries that `selection` owns.
    virtual void GetSelection(SelectedProfileArray &selection) = 0;

protected:
    virtual ~ICambrowSelector() = default;
};

// The closing id of a confirmed chooser.
inline constexpr int kCambrowSelectorOk = 5100;
inline constexpr int kCambrowSelectorCancel = 5101;

// "GetICambrowWithFilters": parent window, style flags, title, application
// name, profile-class filters, profile-type filters, colour-space filters,
// extra text; a selector (nullptr when none can be made).
using CambrowGetWithFiltersFn = ICambrowSelector *(*)(wxWindow *parent, int style,
                                                      const wxString &title,
                                                      const wxString &application,
                                                      const wxArrayString &classes,
                                                      const wxArrayString &types,
                                                      const wxArrayString &spaces,
                                                      const wxString &extra);
// "GetICambrowWithFilterLocked": parent window, style flags, title,
// application name, profile class, profile type, colour space, extra text.
using CambrowGetWithFilterLockedFn = ICambrowSelector *(*)(wxWindow *parent, int style,
                                                           const wxString &title,
                                                           const wxString &application,
                                                           const wxString &profileClass,
                                                           const wxString &profileType,
                                                           const wxString &colorSpace,
                                                           const wxString &extra);

inline constexpr wchar_t kCambrowGetWithFilters[] = L"GetICambrowWithFilters";
inline constexpr wchar_t kCambrowGetWithFilterLocked[] = L"GetICambrowWithFilterLocked";
