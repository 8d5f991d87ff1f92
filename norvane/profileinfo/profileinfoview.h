// The profile information dialog: what an ICC profile file says about
// itself. A header with the profile icon, the description, the file name
// and the folder, a notebook whose "General" page lists class, colour
// space, PCS, total ink coverage, version, creation date, size, comments
// and media, and a "Close" button. Everything is read once, when the
// dialog is constructed; the dialog never writes to the profile.
//
// Use: construct, CreateControls(true, true), ShowModal, delete (Destroy).
// "Close", Ctrl+W and the window's close box end the modal run.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "common-ui/commondlg.h"
#include "norvane/core/profileinforeader.h"

class wxButton;
class wxNotebook;
class wxStaticText;

namespace commonui {
class KVTStaticBitmap;
}

namespace norvane {

enum
{
    ID_PROFILEINFO_ICON = 100,
    ID_PROFILEINFO_TEXT = 101,     // every static text, labels and values
    ID_PROFILEINFO_COMMENTS = 106,
    ID_PROFILEINFO_NOTEBOOK = 107,
    ID_PROFILEINFO_CLOSE = 108,
    ID_PROFILEINFO_CLOSE_KEY = 109, // Ctrl+W
    ID_PROFILEINFO_SELECT_ALL = 110, // Ctrl+A in the comments field
};

// The size text of a profile: "1023 bytes (1023 bytes)", "1 KB (1,024
// bytes)", "1.00 MB (1,048,576 bytes)", "4.00 GB (4,294,967,295 bytes)".
wxString FormatProfileSize(std::uint32_t bytes);
// The decimal digits grouped in threes with ",": 1234567 -> "1,234,567".
wxString FormatThousands(std::uint32_t value);

// The read-only comments field; Ctrl+A selects its whole text.
class CCommentsTextCtrl : public wxTextCtrl
{
public:
    CCommentsTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                      const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                      long style = 0);

    void OnSelectAll(wxCommandEvent &event);

private:
    wxDECLARE_EVENT_TABLE();
};

class CProfileInfoView : public commonui::KVTCommonDlg
{
public:
    // Reads the profile at `file` (a file the engine cannot open still
    // gives a dialog, with empty values). No controls exist yet.
    explicit CProfileInfoView(const wxFileName &file);
    ~CProfileInfoView() override;

    // The dialog's main sizer; with `attach` it becomes the dialog's sizer
    // and with `fit` as well it sets the size hints. The dialog then takes
    // the content width and is centred on the screen.
    virtual wxSizer *CreateControls(bool fit, bool attach);
    // Builds the "General" page on `page`; answers the page's sizer.
    virtual wxSizer *FillTexts(wxWindow *page, bool fit, bool attach);
    // Hides the dialog, which also ends a modal run.
    virtual void CloseView();
    // Fits the header texts to the final width and installs Ctrl+W.
    virtual void OnInitDialog();
    // Puts the header images into the XML resources (done by the first
    // dialog of the process).
    virtual void LoadImages();

    const CProfileInfoData &GetInfoData() const { return m_data; }
    int GetContentWidth() const { return m_contentWidth; }
    wxStaticText *GetTitleText() const { return m_titleText; }
    wxStaticText *GetFileNameText() const { return m_fileNameText; }
    wxStaticText *GetLocationText() const { return m_locationText; }
    wxButton *GetCloseButton() const { return m_closeButton; }
    wxNotebook *GetNotebook() const { return m_notebook; }
    commonui::KVTStaticBitmap *GetIconControl() const { return m_iconControl; }

protected:
    // Steps shared with the detailed dialog: the header and the notebook
    // with its "General" page added to `mainSizer` ...
    void CreateHeaderAndNotebook(wxBoxSizer *mainSizer);
    // ... and, after further pages, the notebook, the "Close" button, the
    // sizer, the dialog width and the widths of the fitted header texts.
    void FinishControls(wxBoxSizer *mainSizer, bool fit, bool attach);
    // A static text (id 101) on `parent`.
    static wxStaticText *MakeText(wxWindow *parent, const wxString &text, long style = 0);

    CProfileInfoData m_data;
    std::unique_ptr<CProfileInfoReader> m_reader;
    int m_contentWidth = 130;
    wxNotebook *m_notebook = nullptr;

private:
    void OnCloseCommand(wxCommandEvent &event);
    void OnInitDialogEvent(wxInitDialogEvent &event);

    wxBitmap *m_icon = nullptr;
    bool m_ownIcon = false;
    int m_fileNameWidth = 0;
    int m_titleWidth = 0;
    commonui::KVTStaticBitmap *m_iconControl = nullptr;
    wxStaticText *m_titleText = nullptr;
    wxStaticText *m_fileNameLabel = nullptr;
    wxStaticText *m_fileNameText = nullptr;
    wxStaticText *m_locationText = nullptr;
    wxButton *m_closeButton = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
