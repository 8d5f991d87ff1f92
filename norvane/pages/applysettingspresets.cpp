// The settings presets of the apply-settings page: the printer's presets
// (the maker's files, or the profiles of the printer's server), the generic
// presets, imported profiles, and the information button.
#include <wx/checkbox.h>
#include <wx/clntdata.h>
#include <wx/combobox.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "colour-math/app/currentprofiledata.h"
#include "common-ui/staticbitmap.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profileinforeader.h"
#include "norvane/core/profilingcontroller.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/applysettingspage.h"
#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

namespace {

// The kind decides where the printer's presets come from: 0 and 2 read the manufacturer's folder,
// 1 asks the printer's server, 3 sets only a default name. With any other kind the printer group
// holds imported profiles alone.
constexpr int kPrinterKindPs = 0;
constexpr int kPrinterKindHalvo = 1;
constexpr int kPrinterKindRemote = 2;
constexpr int kPrinterKindZpServer = 3;
constexpr int kAllPages = 8;

// Group headers and the closing row both begin with a dash, which is how IsSeparator tells them
// from presets.
const wxString kGroupDashes = wxT("-----------------------------------"); // 35
const wxString kClosingSeparator = wxT("---------------------------------");  // 33
const wxString kInkjetDefault = wxT("Inkjet Default");

// A function-local static, built on first use and shared by every page. The reference lets
// SetProfileInfoObserver replace it and OnProfileInfo test it.
ApplySettingsPage::ProfileInfoObserver &InfoObserver()
{
    static ApplySettingsPage::ProfileInfoObserver observer;
    return observer;
}

// The text also identifies the entry: it is compared with the selected row and with
// m_lastSelection, so every use must come from here to match in the current language.
wxString ImportEntry()
{
    return _("Import Settings...");
}

bool IsSeparator(const wxString &text)
{
    return text.StartsWith(wxT("-"));
}

// The files directly in `folder`, hidden ones left out, sorted by name;
// none when the folder does not exist.
wxArrayString FolderFiles(const wxString &folder)
{
    wxArrayString files;
    // Testing first keeps wxDir from logging an error for a folder that does not exist.
    if (!wxDir::Exists(folder))
        return files;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return files;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxString(), wxDIR_FILES); more;
         more = dir.GetNext(&name))
        files.Add(name);
    // Sorting the bare names before the folder is prefixed gives the final order, since all of
    // them get the same prefix.
    files.Sort();
    for (wxString &file : files)
        file = folder + wxFILE_SEP_PATH + file;
    return files;
}

// The file name without folder, cut before its last ".".
wxString Stem(const wxString &path)
{
    const wxString name = wxFileName(path).GetFullName();
    // The search runs from the end, so "Generic CMYK.v2.icc" yields "Generic CMYK.v2".
    const int dot = name.Find(wxT('.'), true);
    return dot == wxNOT_FOUND ? name : name.Left(dot);
}

// The entry of `files` with the file name of `file`, or wxNOT_FOUND.
int IndexOfProfile(const wxArrayString &files, const wxString &file)
{
    const wxString name = wxFileName(file).GetFullName();
    for (std::size_t i = 0; i < files.GetCount(); ++i)
        if (wxFileName(files[i]).GetFullName() == name)
            return static_cast<int>(i);
    return wxNOT_FOUND;
}

// The translated description of a profile file, or empty when the file
// does not open as a profile.
bool ProfileDescription(const wxString &path, wxString &description)
{
    // On failure the description keeps its earlier content, so a caller must check the result
    // before using it.
    CProfileInfoReader reader;
    if (!reader.Open(path))
        return false;
    description = wxGetTranslation(reader.GetLocalizedDescription());
    reader.Close();
    return true;
}

// Shows the busy cursor on a window and puts its previous cursor back.
class BusyCursorOn
{
public:
    // The previous cursor is copied in the initialiser list, before the body replaces it; the
    // destructor then restores it on every way out of the scope.
    explicit BusyCursorOn(wxWindow *window) : m_window(window), m_previous(window->GetCursor())
    {
        m_window->SetCursor(wxCursor(wxCURSOR_WAIT));
    }
    ~BusyCursorOn() { m_window->SetCursor(m_previous); }
    BusyCursorOn(const BusyCursorOn &) = delete;
    BusyCursorOn &operator=(const BusyCursorOn &) = delete;

private:
    wxWindow *m_window;
    wxCursor m_previous;
};

} // namespace

void ApplySettingsPage::SetProfileInfoObserver(ProfileInfoObserver observer)
{
    InfoObserver() = std::move(observer);
}

wxString ApplySettingsPage::ExportServerOutputProfile(const wxString &profileId)
{
    return CServerManagerMap::Instance().ExportOutputProfileById(
        CMatchSession::Instance().GetPrinterServer(), profileId);
}

// Collects files by printer kind, then appends the imported ones. It may also set m_defaultPreset,
// so FillPresetList must call it before it looks for the default entry.
wxArrayString ApplySettingsPage::GetPrinterPresetFiles()
{
    CMatchSession &session = CMatchSession::Instance();
    const wxString spaceName = CMatchHelper::Instance().ColorSpaceName(
        static_cast<unsigned>(session.GetColorSpace()));
    wxArrayString files;
    switch (session.GetPrinterKind()) {
    case kPrinterKindZpServer:
        // No file is added here; the name is only looked up later among the listed descriptions,
        // and the row at index 1 is tried if it is not there.
        m_defaultPreset = kInkjetDefault;
        break;
    case kPrinterKindPs:
    case kPrinterKindRemote: {
        const wxString folder =
            wxString(wxT("Manufacturers")) + wxFILE_SEP_PATH + session.GetPrinterManufacturer();
        const wxString model = session.GetPrinterModel();
        for (const wxString &file : FolderFiles(folder))
            if (wxFileName(file).GetName() == model)
                files.Add(file);
        break;
    }
    case kPrinterKindHalvo: {
        // Lasts until the case is left, including the early break when the server query fails.
        BusyCursorOn busy(this);
        CServerManagerMap &servers = CServerManagerMap::Instance();
        const wxString server = session.GetPrinterServer();
        if (!servers.QueryServer(server))
            break;
        CProfileInfoReader reader;
        // The session's output profile is handled first, so it heads the list and its description
        // becomes the default ahead of the factory one. It must match the session's colour space
        // to be listed.
        const wxString output = ExportServerOutputProfile(session.GetOutputProfileId(server));
        if (!output.empty() && reader.Open(output) && reader.GetColorSpaceName() == spaceName) {
            files.Add(output);
            m_defaultPreset = wxGetTranslation(reader.GetLocalizedDescription());
        }
        reader.Close();
        // Every export lands in a folder of its own, so the output profile
        // exported above comes back under another folder: a profile counts
        // as listed when a listed file has its file name.
        wxString factoryDefault;
        const wxArrayString exported = servers.ExportServerProfiles(server, factoryDefault);
        for (const wxString &file : exported) {
            if (IndexOfProfile(files, file) != wxNOT_FOUND)
                continue;
            if (reader.Open(file) && reader.GetColorSpaceName() == spaceName)
                files.Add(file);
            reader.Close();
        }
        // The factory profile is used only when no default is set yet, and only if it is among the
        // listed files, which means that it passed the colour space test.
        if (m_defaultPreset.empty() && !factoryDefault.empty() && reader.Open(factoryDefault) &&
            IndexOfProfile(files, factoryDefault) != wxNOT_FOUND)
            m_defaultPreset = wxGetTranslation(reader.GetLocalizedDescription());
        reader.Close();
        break;
    }
    default:
        break;
    }
    // Imported files are compared by full path, not by file name as the server's are. Each is
    // opened again, so one that no longer opens is left out.
    for (const wxString &file : m_importedFiles) {
        if (files.Index(file, true) != wxNOT_FOUND)
            continue;
        CProfileInfoReader reader;
        if (reader.Open(file))
            files.Add(file);
    }
    return files;
}

wxArrayString ApplySettingsPage::GetGenericPresetFiles()
{
    wxArrayString files;
    // The path is relative, so it is resolved against the current directory.
    const wxString folder = wxString(wxT("Manufacturers")) + wxFILE_SEP_PATH + wxT("Generic") +
                            wxFILE_SEP_PATH + wxT("Halvo");
    const wxArrayString found = FolderFiles(folder);
    if (found.IsEmpty())
        return files;
    const wxString spaceName = CMatchHelper::Instance().ColorSpaceName(
        static_cast<unsigned>(CMatchSession::Instance().GetColorSpace()));
    for (const wxString &file : found) {
        const wxString stem = Stem(file);
        if (spaceName == wxT("CMYK")) {
            if (stem.IsSameAs(wxT("Generic RGB"), false))
                continue;
            // "Generic CMYK" goes to the front whatever the sorting gave: A, Generic CMYK, Generic
            // RGB, Z becomes Generic CMYK, A, Z. That puts it right below the group header, where
            // the fallback default is taken.
            if (stem.IsSameAs(wxT("Generic CMYK"), false))
                files.Insert(file, 0);
            else
                files.Add(file);
        } else if (spaceName == wxT("RGB")) {
            if (stem.IsSameAs(wxT("Generic RGB"), false))
                files.Add(file);
        }
    }
    return files;
}

wxString ApplySettingsPage::EntryFile(int index) const
{
    // wxNOT_FOUND is -1 and is caught by the range test. A list in which no row carries client
    // data must not be asked for it.
    if (index < 0 || index >= static_cast<int>(m_presetCombo->GetCount()) ||
        !m_presetCombo->HasClientObjectData())
        return wxString();
    auto *data = dynamic_cast<wxStringClientData *>(m_presetCombo->GetClientObject(index));
    return data ? data->GetData() : wxString();
}

int ApplySettingsPage::FindAccepted() const
{
    // The file is tried first because two profiles can share a description. The text serves
    // entries without a file, and server profiles whose path changed with a new export.
    if (!m_lastSelectionFile.empty()) {
        for (unsigned i = 0; i < m_presetCombo->GetCount(); ++i)
            if (EntryFile(static_cast<int>(i)) == m_lastSelectionFile)
                return static_cast<int>(i);
    }
    if (m_lastSelection.empty())
        return wxNOT_FOUND;
    return m_presetCombo->FindString(m_lastSelection);
}

void ApplySettingsPage::SelectAccepted()
{
    const int index = FindAccepted();
    // SetSelection sends no event, so restoring the row does not run OnPresetSelected again.
    if (index != wxNOT_FOUND)
        m_presetCombo->SetSelection(index);
}

void ApplySettingsPage::EnablePresetButtons(bool enable)
{
    m_infoButton->Enable(enable);
    if (GetWizard())
        GetWizard()->EnableNextButton(enable);
}

void ApplySettingsPage::FillPresetList()
{
    // Clearing also deletes the rows' client data; the accepted entry survives because its text
    // and file are kept in members.
    m_presetCombo->Clear();
    CMatchSession &session = CMatchSession::Instance();
    wxString description;

    const wxArrayString printerFiles = GetPrinterPresetFiles();
    if (!printerFiles.IsEmpty()) {
        m_presetCombo->Append(wxT("----") +
                              wxString::Format(_("Settings for %s"), session.GetPrinterModel()) +
                              kGroupDashes);
        for (const wxString &file : printerFiles)
            if (ProfileDescription(file, description))
                m_presetCombo->Append(description, new wxStringClientData(file));
        // Row 0 is the group header, so row 1 is the first preset; the count test covers a group
        // in which no file could be read.
        if (m_defaultPreset.empty() && m_presetCombo->GetCount() > 1)
            m_defaultPreset = m_presetCombo->GetString(1);
    }

    const wxArrayString genericFiles = GetGenericPresetFiles();
    if (!genericFiles.IsEmpty()) {
        m_presetCombo->Append(wxT("----") + _("Settings") + kGroupDashes);
        for (const wxString &file : genericFiles)
            if (ProfileDescription(file, description))
                m_presetCombo->Append(description, new wxStringClientData(file));
        if (m_defaultPreset.empty() && m_presetCombo->GetCount() > 1)
            m_defaultPreset = m_presetCombo->GetString(1);
    }

    m_presetCombo->Append(kClosingSeparator);
    m_presetCombo->Append(ImportEntry());

    // The accepted entry wins over the default. If neither is set, the index stays wxNOT_FOUND,
    // EntryFile returns empty and the scan below picks the first preset.
    int index = wxNOT_FOUND;
    if (!m_lastSelection.empty()) {
        index = FindAccepted();
        if (index == wxNOT_FOUND)
            index = 1;
    } else if (!m_defaultPreset.empty()) {
        index = m_presetCombo->FindString(m_defaultPreset);
        if (index == wxNOT_FOUND)
            index = 1;
    }
    // An entry without a file (a group header, a separator, the import
    // entry) is never accepted here: the first preset with a file is taken
    // instead, and without any the list falls back to "Import Settings...".
    if (EntryFile(index).empty()) {
        index = wxNOT_FOUND;
        for (unsigned i = 0; i < m_presetCombo->GetCount() && index == wxNOT_FOUND; ++i)
            if (!EntryFile(static_cast<int>(i)).empty())
                index = static_cast<int>(i);
    }
    if (index == wxNOT_FOUND) {
        // The import entry was appended last. With no preset to load, the info and Next buttons
        // stay disabled until one is chosen.
        m_presetCombo->SetSelection(m_presetCombo->GetCount() - 1);
        m_lastSelection = ImportEntry();
        m_lastSelectionFile.clear();
        m_maxGcrCheck->SetValue(false);
        EnablePresetButtons(false);
        return;
    }
    m_presetCombo->SetSelection(index);
    m_lastSelection = m_presetCombo->GetString(index);
    m_lastSelectionFile = EntryFile(index);
    // Selecting a row in code raises no event, so the handler is called directly to load the
    // preset; it ignores its argument.
    wxCommandEvent empty;
    OnPresetSelected(empty);
}

void ApplySettingsPage::OnPresetSelected(wxCommandEvent & /*event*/)
{
    // Cleared before the entry is examined, so a click on a separator or a cancelled import
    // unticks the box too.
    m_maxGcrCheck->SetValue(false);
    const int selected = m_presetCombo->GetSelection();
    const wxString text =
        selected == wxNOT_FOUND ? m_presetCombo->GetValue() : m_presetCombo->GetString(selected);

    if (IsSeparator(text)) {
        SelectAccepted();
        if (m_lastSelection == ImportEntry())
            EnablePresetButtons(false);
        return;
    }

    if (text == ImportEntry()) {
        wxString path;
        wxString name;
        if (CProfilingController::Instance().SelectOutputProfileLocked(this, path, name)) {
            CProfileInfoReader reader;
            if (reader.Open(path)) {
                if (m_importedFiles.Index(path, true) == wxNOT_FOUND)
                    m_importedFiles.Add(path);
                // The accepted text and file must be set before the refill: FillPresetList finds
                // the new row by this path, selects it and calls this handler again, which loads
                // the profile. The nested call meets a preset row, not the import entry, so it
                // goes no deeper.
                m_lastSelection = wxGetTranslation(reader.GetLocalizedDescription());
                m_lastSelectionFile = path;
                reader.Close();
                FillPresetList();
                EnablePresetButtons(true);
            }
        } else {
            // Nothing was chosen, so the list returns to the accepted entry and the loaded
            // settings stay as they were.
            SelectAccepted();
        }
        ShowLoadedSettings();
        return;
    }

    const wxString file = EntryFile(selected);
    m_lastSelection = text;
    m_lastSelectionFile = file;
    if (file.empty())
        return;
    // Loading comes before ShowLoadedSettings, which shows the settings being edited and would
    // otherwise display the previous preset's values.
    CCurrentProfileData::Instance().Load(file.ToStdWstring());
    EnablePresetButtons(true);
    ShowLoadedSettings();
}

void ApplySettingsPage::OnProfileInfo(wxCommandEvent & /*event*/)
{
    const wxString file = EntryFile(m_presetCombo->GetSelection());
    if (file.empty())
        return;
    CProfileInfoViewDetailed dialog{wxFileName(file), kAllPages};
    dialog.CreateControls(true, true);
    if (InfoObserver())
        InfoObserver()(dialog, file, kAllPages);
    dialog.ShowModal();
}

} // namespace norvane
