/*
 * Reads an ICC profile once and lays its properties out in a dialog. The constructor fills m_data
 * through m_reader, and the later steps only format what m_data holds. CreateControls must run
 * before the dialog is shown: it builds the header and the notebook, where FillTexts works out
 * m_contentWidth, and FinishControls turns that into the dialog's width and the room left for the
 * header texts. OnInitDialog then shortens those texts to fit. The image resources are shared by
 * the process and loaded by its first dialog.
 */
#include "norvane/profileinfo/profileinfoview.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/embedded.h"
#include "common-ui/staticbitmap.h"
#include "common-ui/uiutils.h"

namespace norvane {

namespace {

// Set by the first dialog of the process once the image handlers and the
// header images are registered; never cleared.
bool g_imagesLoaded = false;

// Serves twice: as the name of the embedded resource group and as the folder of its files in the
// memory file system.
const char kImageResource[] = "ProfileInfoImages";

} // namespace

wxString FormatThousands(std::uint32_t value)
{
    wxString digits = wxString::Format(wxT("%u"), static_cast<unsigned>(value));
    wxString result;
    // Moves the last three digits to the front of the result until at most three are left: 1048576
    // gives ",576", then ",048,576", and the remaining "1" goes in front. Stopping at three keeps
    // 100000 from starting with a comma.
    while (digits.length() > 3) {
        result = wxT(",") + digits.Right(3) + result;
        digits.RemoveLast(3);
    }
    return digits + result;
}

wxString FormatProfileSize(std::uint32_t bytes)
{
    constexpr std::uint32_t kGiga = 1073741824u;
    constexpr std::uint32_t kMega = 1048576u;
    constexpr std::uint32_t kKilo = 1024u;
    // The largest unit that fits wins, so the tests run downwards. GB and MB are rounded to two
    // decimals: 1572864 reads "1.50 MB (1,572,864 bytes)".
    if (bytes >= kGiga)
        return wxString::Format(_("%0.2f GB (%s bytes)"), double(bytes) / double(kGiga),
                                FormatThousands(bytes));
    if (bytes >= kMega)
        return wxString::Format(_("%0.2f MB (%s bytes)"), double(bytes) / double(kMega),
                                FormatThousands(bytes));
    // Whole kilobytes, cut rather than rounded: 1,048,575 bytes are 1023 KB, not 1024.
    if (bytes >= kKilo)
        return wxString::Format(_("%d KB (%s bytes)"), int(bytes / kKilo), FormatThousands(bytes));
    return wxString::Format(_("%d bytes (%d bytes)"), int(bytes), int(bytes));
}

// ---- CCommentsTextCtrl ------------------------------------------------------

wxBEGIN_EVENT_TABLE(CCommentsTextCtrl, wxTextCtrl)
    EVT_MENU(ID_PROFILEINFO_SELECT_ALL, CCommentsTextCtrl::OnSelectAll)
wxEND_EVENT_TABLE()

CCommentsTextCtrl::CCommentsTextCtrl(wxWindow *parent, wxWindowID id, const wxString &value,
                                     const wxPoint &pos, const wxSize &size, long style)
    : wxTextCtrl(parent, id, value, pos, size, style)
{
    wxAcceleratorEntry entries[1];
    entries[0].Set(wxACCEL_CTRL, int('A'), ID_PROFILEINFO_SELECT_ALL);
    SetAcceleratorTable(wxAcceleratorTable(1, entries));
}

void CCommentsTextCtrl::OnSelectAll(wxCommandEvent & /*event*/)
{
    SetSelection(0, static_cast<long>(GetValue().length()));
}

// ---- CProfileInfoView -------------------------------------------------------

wxBEGIN_EVENT_TABLE(CProfileInfoView, commonui::KVTCommonDlg)
    EVT_BUTTON(ID_PROFILEINFO_CLOSE, CProfileInfoView::OnCloseCommand)
    EVT_MENU(ID_PROFILEINFO_CLOSE_KEY, CProfileInfoView::OnCloseCommand)
    EVT_INIT_DIALOG(CProfileInfoView::OnInitDialogEvent)
wxEND_EVENT_TABLE()

CProfileInfoView::CProfileInfoView(const wxFileName &file)
    : commonui::KVTCommonDlg(nullptr, wxID_ANY, _("Profile Information"), wxDefaultPosition,
                             wxSize(405, 523), wxDEFAULT_DIALOG_STYLE),
      m_reader(std::make_unique<CProfileInfoReader>())
{
    // FillProfileInfo runs whether or not the file opened, and m_data is all that the controls are
    // built from. The reader stays open until the destructor.
    m_reader->Open(file.GetFullPath());
    m_reader->FillProfileInfo(m_data);
    m_contentWidth = 130;
    if (!g_imagesLoaded) {
        // Set before loading, so a failed load is not repeated by later dialogs.
        g_imagesLoaded = true;
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        wxXmlResource::Get()->AddHandler(new wxBitmapXmlHandler);
        // Called from the constructor, so this runs the version of this class even though
        // LoadImages is virtual. The handlers above have to be in place before the bitmap is asked
        // for.
        LoadImages();
    }
}

CProfileInfoView::~CProfileInfoView()
{
    // m_icon is allocated in CreateHeaderAndNotebook, which sets m_ownIcon with it; a dialog
    // without controls has nothing to delete.
    if (m_ownIcon)
        delete m_icon;
    m_icon = nullptr;
    if (m_reader)
        m_reader->Close();
}

void CProfileInfoView::LoadImages()
{
    if (!wxFileSystem::HasHandlerForPath(wxT("memory:")))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    const char *const files[] = {"ProfileIcon.png", "ProfileIcon_48x48.png",
                                 "ProfileInfoImages.xrc"};
    // A gap in the list also ends the method before Load, so the XRC file is loaded only when all
    // three files were found.
    for (const char *name : files) {
        const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile(kImageResource, name);
        if (!file)
            return; // the header then shows an empty bitmap
        // Registered as "ProfileInfoImages/ProfileIcon.png" and so on. Adding a name twice is an
        // error for wxMemoryFSHandler, a reason to run this once per process.
        wxMemoryFSHandler::AddFile(wxString::Format(wxT("%s/%s"), kImageResource, name),
                                   file->data, file->size);
    }
    wxXmlResource::Get()->Load(wxString::Format(wxT("memory:%s/ProfileInfoImages.xrc"),
                                                kImageResource));
}

wxStaticText *CProfileInfoView::MakeText(wxWindow *parent, const wxString &text, long style)
{
    return new wxStaticText(parent, ID_PROFILEINFO_TEXT, text, wxDefaultPosition, wxDefaultSize,
                            style);
}

// The value texts start empty and carry their full text only as a tooltip, because the room for
// them is known only after FinishControls; OnInitDialog sets the labels.
void CProfileInfoView::CreateHeaderAndNotebook(wxBoxSizer *mainSizer)
{
    if (!m_icon) {
        wxLogNull quiet; // a missing image leaves an empty bitmap
        m_icon = new wxBitmap(wxXmlResource::Get()->LoadBitmap(wxT("CProfileInfoView::ProfileIcon")));
        m_ownIcon = true;
    }

    auto *header = new wxBoxSizer(wxHORIZONTAL);
    m_iconControl = new commonui::KVTStaticBitmap(this, ID_PROFILEINFO_ICON, *m_icon,
                                                  wxDefaultPosition, wxDefaultSize,
                                                  wxBORDER_NONE, wxT("kvtStaticBitmap"));
    header->Add(m_iconControl, 0, wxALL, 5);

    auto *texts = new wxBoxSizer(wxVERTICAL);
    m_titleText = MakeText(this, wxString());
    m_titleText->SetFont(commonui::MakeUiFont(9, 92));
    m_titleText->SetToolTip(m_data.GetDescription());
    texts->Add(m_titleText, 0, wxALL, 5);

    auto *grid = new wxFlexGridSizer(2, 0, 0);
    m_fileNameLabel = MakeText(this, _("File Name:"), wxALIGN_RIGHT);
    grid->Add(m_fileNameLabel, 0, wxALIGN_RIGHT | wxALL, 5);
    m_fileNameText = MakeText(this, wxString());
    m_fileNameText->SetToolTip(m_data.GetFileName());
    grid->Add(m_fileNameText, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
    grid->Add(MakeText(this, _("Location:"), wxALIGN_RIGHT), 0, wxALIGN_RIGHT | wxALL, 5);
    m_locationText = MakeText(this, wxString());
    m_locationText->SetToolTip(m_data.GetFolder());
    grid->Add(m_locationText, 0, wxRIGHT | wxTOP | wxBOTTOM, 5);
    texts->Add(grid, 0, wxALL, 5);

    header->Add(texts, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    mainSizer->Add(header, 0, wxEXPAND | wxALL, 5);

    // The notebook joins the sizer only in FinishControls, so that a derived dialog can add pages
    // after "General" first.
    m_notebook = new wxNotebook(this, ID_PROFILEINFO_NOTEBOOK);
    auto *general = new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxTAB_TRAVERSAL | wxBORDER_NONE);
    general->SetFocus();
    FillTexts(general, true, true);
    general->SetBackgroundColour(*wxWHITE);
    m_notebook->AddPage(general, _("General"));
}

void CProfileInfoView::FinishControls(wxBoxSizer *mainSizer, bool fit, bool attach)
{
    mainSizer->Add(m_notebook, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 15);

    m_closeButton = new wxButton(this, ID_PROFILEINFO_CLOSE, _("Close"));
    m_closeButton->SetDefault();
    m_closeButton->SetFocus();
    mainSizer->Add(m_closeButton, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);

    if (attach) {
        SetSizer(mainSizer);
        if (fit)
            mainSizer->SetSizeHints(this);
    }

    // The dialog takes the content width whatever its contents ask for.
    const wxSize minimum = GetMinSize();
    if (minimum.x > m_contentWidth)
        SetMinSize(wxSize(m_contentWidth, minimum.y));
    SetSize(wxSize(m_contentWidth, GetSize().y));
    Layout();
    Centre(wxBOTH);

    // Measured after Layout, when the icon and the label have their sizes. A 440 wide dialog with
    // a 48 wide icon and a 60 wide label leaves 352 for the title and 287 for the file name; the
    // folder uses the latter too.
    const int width = GetSize().x;
    const int iconWidth = m_iconControl->GetSize().x;
    const int labelWidth = m_fileNameLabel->GetSize().x;
    m_titleWidth = width - iconWidth - 40;
    m_fileNameWidth = width - iconWidth - labelWidth - 45;
}

wxSizer *CProfileInfoView::CreateControls(bool fit, bool attach)
{
    auto *mainSizer = new wxBoxSizer(wxVERTICAL);
    CreateHeaderAndNotebook(mainSizer);
    FinishControls(mainSizer, fit, attach);
    return mainSizer;
}

wxSizer *CProfileInfoView::FillTexts(wxWindow *page, bool fit, bool attach)
{
    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    auto *grid = new wxFlexGridSizer(2, 0, 0);
    const int labelFlags = wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxTOP;
    const int valueFlags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP;
    auto row = [&](const wxString &label, const wxString &value) {
        wxStaticText *labelText = MakeText(page, label, wxALIGN_RIGHT);
        grid->Add(labelText, 0, labelFlags, 5);
        wxStaticText *valueText = MakeText(page, value);
        grid->Add(valueText, 0, valueFlags, 5);
        return std::make_pair(labelText, valueText);
    };

    row(_("Class:"), wxGetTranslation(m_data.GetProfileClass()));
    row(_("Color Space:"), wxGetTranslation(m_data.GetColorSpace()));
    row(_("PCS:"), m_data.GetPcs());
    // RGB profiles have no such row. For others a coverage of -1 reads "na%" and 300 reads "300%",
    // and the width of this label becomes the base of m_contentWidth.
    if (m_data.GetColorSpace().CmpNoCase(wxT("RGB")) != 0) {
        const int coverage = m_data.GetTotalInkCoverage();
        const wxString value =
            (coverage == -1 ? wxString(wxT("na")) : wxString::Format(wxT("%d"), coverage)) +
            wxT("%");
        m_contentWidth = row(_("Total Ink Coverage:"), value).first->GetSize().x;
    }
    // Two spacers fill both columns of one grid row; a single one would push each later label into
    // the value column.
    grid->Add(20, 20);
    grid->Add(20, 20);
    row(_("Version:"), m_data.GetVersion());
    row(_("Created:"), m_data.GetCreationDate());
    row(_("Size:"), FormatProfileSize(static_cast<std::uint32_t>(m_data.GetProfileSize())));

    grid->Add(MakeText(page, _("Comments:"), wxALIGN_RIGHT), 0,
              wxALIGN_TOP | wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxTOP, 5);
    auto *comments = new CCommentsTextCtrl(page, ID_PROFILEINFO_COMMENTS, m_data.GetKvtcTagText(),
                                           wxDefaultPosition, wxSize(200, 80),
                                           wxTE_READONLY | wxTE_MULTILINE);
    grid->Add(comments, 0, valueFlags, 5);
    // For an RGB profile, with the starting 130 and the field at its requested width of 200, this
    // gives 440. It adds to the member, so the page is to be filled once per dialog.
    m_contentWidth += comments->GetSize().x + 110;

    row(_("Media:"), m_data.GetKvtmTagText()).second->SetToolTip(m_data.GetKvtmTagText());

    pageSizer->Add(grid, 0, wxEXPAND | wxALL, 5);
    pageSizer->Add(20, 55);
    if (attach) {
        page->SetSizer(pageSizer);
        if (fit)
            pageSizer->SetSizeHints(page);
    }
    return pageSizer;
}

void CProfileInfoView::CloseView()
{
    Show(false);
}

// The null tests cover a dialog shown before CreateControls has made its controls.
void CProfileInfoView::OnInitDialog()
{
    if (m_closeButton) {
        m_closeButton->SetDefault();
        m_closeButton->SetFocus();
    }
    if (m_locationText)
        m_locationText->SetLabel(
            commonui::EllipsizePath(m_data.GetFolder(), m_locationText, m_fileNameWidth));
    if (m_fileNameText)
        m_fileNameText->SetLabel(
            commonui::FitTextToWidth(m_data.GetFileName(), m_fileNameText, m_fileNameWidth));
    if (m_titleText)
        m_titleText->SetLabel(
            commonui::FitTextToWidth(m_data.GetDescription(), m_titleText, m_titleWidth));
    Layout();

    wxAcceleratorEntry entries[1];
    // Ctrl+W arrives as a menu command and ends in the same handler as the "Close" button.
    entries[0].Set(wxACCEL_CTRL, int('W'), ID_PROFILEINFO_CLOSE_KEY);
    SetAcceleratorTable(wxAcceleratorTable(1, entries));
}

void CProfileInfoView::OnCloseCommand(wxCommandEvent & /*event*/)
{
    CloseView();
}

// Forwards to the virtual OnInitDialog, so an override takes effect. The event is not skipped and
// so goes on to no handler of a base class.
void CProfileInfoView::OnInitDialogEvent(wxInitDialogEvent & /*event*/)
{
    OnInitDialog();
}

} // namespace norvane
