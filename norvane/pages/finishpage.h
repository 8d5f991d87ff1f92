// The last page of every workflow: marks the session complete, saves it,
// reports what was made and prints a test page on every printer.
#pragma once

#include <array>

#include <wx/panel.h>
#include <wx/sizer.h>

#include "norvane/wizard/rurirezupage.h"

class wxButton;
class wxStaticText;
class ProfilesManager;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

enum
{
    ID_FINISH_NAME_VALUE = 3284,
    ID_FINISH_TEST_PRINT = 3337,
};

class FinishPage : public RurirezuPage
{
public:
    // Rows of the summary and of the device-link table.
    static constexpr int kMaxPrinters = 5;

    FinishPage(RurirezuWizard *wizard, int pageId, int navigationIndex);

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;

    void OnTestPrint(wxCommandEvent &event);

    // The suite's installation folder: value "Path" of "Halvo LMR" group
    // "4.0" (the user's configuration first, then the machine-wide one);
    // empty when missing.
    static wxString GetSuiteFolder();
    // The test page of a reference setting and a patch page size (points)
    // below `suiteFolder`.
    static wxString TestPagePath(const wxString &suiteFolder, const wxString &reference,
                                 int pageWidth, int pageHeight);

    // The page's texts and tables (tests and layout).
    wxStaticText *GetResultText() const { return m_resultText; }
    wxStaticText *GetInfoText() const { return m_infoText; }
    wxStaticText *GetNameValue() const { return m_nameValue; }
    wxStaticText *GetServerLabel(int i) const { return m_serverLabels[i]; }
    wxButton *GetTestPrintButton() const { return m_testPrintButton; }
    commonui::KVTStaticBitmap *GetResultBitmap() const { return m_resultBitmap; }
    bool IsSummaryShown() const;
    bool IsDeviceLinkTableShown() const;
    bool IsDeviceLinkGridShown(int i) const;
    wxString GetDeviceLinkValue(int i) const;
    wxString GetSourceValue(int i) const;
    wxString GetOutputValue(int i) const;
    ProfilesManager *GetLastProfilesManager() const { return m_profilesManager; }

private:
    struct DeviceLinkGrid
    {
        wxFlexGridSizer *sizer = nullptr;
        wxStaticText *source = nullptr;
        wxStaticText *output = nullptr;
        wxStaticText *deviceLink = nullptr;
    };

    void CreateHeaderPanel();
    void FillSummary();
    void SetResult(const wxString &result, const wxString &info, const wxBitmap &bitmap);

    wxPanel *m_pagePanel = nullptr;
    wxBoxSizer *m_pageSizer = nullptr;
    wxStaticText *m_resultText = nullptr;
    commonui::KVTStaticBitmap *m_resultBitmap = nullptr;
    wxFlexGridSizer *m_summarySizer = nullptr;
    wxStaticText *m_nameValue = nullptr;
    std::array<wxStaticText *, kMaxPrinters> m_serverLabels{};
    wxBoxSizer *m_deviceLinkSizer = nullptr;
    std::array<DeviceLinkGrid, kMaxPrinters> m_grids{};
    wxButton *m_testPrintButton = nullptr;
    wxStaticText *m_infoText = nullptr;
    ProfilesManager *m_profilesManager = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
