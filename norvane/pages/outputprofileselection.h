// OutputProfileSelection: the first page of the device-link workflow. The
// user picks the source profile of the links (found on entry on the
// servers under the preferred reference name) and, per printer, one of its
// server's CMYK output profiles. Leaving the page exports the chosen
// output profiles and records their names, files and server ids in the
// session.
#pragma once

#include <array>

#include <wx/arrstr.h>
#include <wx/bitmap.h>

#include "norvane/wizard/rurirezupage.h"

class wxBoxSizer;
class wxChoice;
class wxPanel;
class wxStaticText;
class wxTextCtrl;
class ProfilesManager;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

class BottomBorder;
class CMatchSession;

enum
{
    ID_OUTPUT_OPEN_PROFILE = 3001,
    ID_OUTPUT_VIEW_INFO = 3002,
    ID_OUTPUT_SOURCE_LABEL = 101,
};

class OutputProfileSelection : public RurirezuPage
{
public:
    static constexpr int kMaxPrinters = 5;

    OutputProfileSelection(RurirezuWizard *wizard, int pageId = 10, int navigationIndex = 2);

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Registers the page's pictures once per process.
    static void LoadImages();

    // The detailed profile-information dialog of the info button: a
    // factory that builds it on the profile file with the given view value
    // (8), shows it modally and destroys it. By default the detailed
    // profile information dialog; a null factory opens nothing.
    using ProfileInfoFactory = void (*)(wxWindow *parent, const wxString &path, int view);
    static void SetProfileInfoFactory(ProfileInfoFactory factory);

    wxTextCtrl *GetSourceField() const { return m_sourceField; }
    wxChoice *GetRowChoice(int row) const { return m_rowChoices[row]; }
    wxStaticText *GetRowLabel(int row) const { return m_rowLabels[row]; }
    commonui::KVTStaticBitmap *GetOpenButton() const { return m_openButton; }
    commonui::KVTStaticBitmap *GetInfoButton() const { return m_infoButton; }
    const wxArrayString &GetRowIds(int row) const { return m_outputIds[row]; }

private:
    void OnOpenProfile(wxCommandEvent &event);
    void OnViewInfo(wxCommandEvent &event);
    // Shows the session's source profile, stores its server key and
    // enables Next.
    // `path` and `name` are the profile just loaded; `server` is asked for
    // the key when the profile names no server of its own.
    void TakeSourceProfile(const wxString &path, const wxString &name, const wxString &server);
    // Next is on with a source profile and a selection in every row.
    void UpdateNextButton();

    std::array<wxString, kMaxPrinters> m_serverNames;
    std::array<wxArrayString, kMaxPrinters> m_outputNames;
    std::array<wxArrayString, kMaxPrinters> m_outputIds;
    wxBitmap m_infoBitmap;
    wxBitmap m_openBitmap;
    CMatchSession *m_session = nullptr;
    ProfilesManager *m_profilesManager = nullptr;
    wxPanel *m_panel = nullptr;
    wxBoxSizer *m_pageSizer = nullptr;
    wxTextCtrl *m_sourceField = nullptr;
    commonui::KVTStaticBitmap *m_openButton = nullptr;
    commonui::KVTStaticBitmap *m_infoButton = nullptr;
    std::array<wxStaticText *, kMaxPrinters> m_rowLabels{};
    std::array<wxChoice *, kMaxPrinters> m_rowChoices{};
    std::array<wxBoxSizer *, kMaxPrinters> m_rowSizers{};
    BottomBorder *m_bottomBorder = nullptr;
    std::size_t m_printerCount = 0;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
