#include "norvane/pages/summaryheader.h"

#include <algorithm>

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/intl.h>

#include "common-ui/bitmaps.h"
#include "common-ui/staticbitmap.h"
#include "norvane/wizard/rurirezuwizard.h"

namespace norvane {

SummaryHeader AddSummaryHeader(wxPanel *panel, wxBoxSizer *mainSizer, int titleId,
                               const wxString &title)
{
    SummaryHeader header;
    // Placed by position only: the label is set after the font so that the
    // text's size follows the larger font.
    header.title = new wxStaticText(panel, titleId, wxString(), wxPoint(10, 20));
    header.title->SetForegroundColour(*wxBLUE);
    header.title->SetFont(
        wxFont(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
    header.title->SetLabel(title);
    // GTK may keep the best size of the first (empty, small) label: size the
    // text from its extent in the larger font.
    header.title->InvalidateBestSize();
    const wxSize extent = header.title->GetTextExtent(header.title->GetLabel());
    header.title->SetSize(wxSize(std::max(extent.x + 4, header.title->GetBestSize().x),
                                 std::max(extent.y + 2, header.title->GetBestSize().y)));
    mainSizer->AddSpacer(50);

    wxBoxSizer *sessionSizer = new wxBoxSizer(wxHORIZONTAL);
    wxBitmap picture(64, 64);
    {
        wxMemoryDC dc(picture);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    const wxBitmap patch = LoadResourceBitmap(wxT("CPrinterDataContainer::color_patch"));
    if (patch.IsOk()) {
        const wxBitmap overlaid = commonui::OverlayBitmap(picture, patch, wxPoint(10, 8));
        if (overlaid.IsOk())
            picture = overlaid;
    }
    auto *sessionPicture =
        new commonui::KVTStaticBitmap(panel, wxID_ANY, picture, wxDefaultPosition, wxDefaultSize,
                                      wxBORDER_NONE, wxT("kvtStaticBitmap"));
    sessionPicture->SetBackgroundColour(*wxWHITE);
    sessionSizer->Add(sessionPicture, 0, wxALIGN_CENTER | wxRIGHT, 5);
    header.session = new wxStaticText(panel, wxID_ANY, _("Unspecified"));
    sessionSizer->Add(header.session, 0, wxALIGN_CENTER | wxLEFT, 5);
    mainSizer->Add(sessionSizer, 0, wxLEFT, 30);
    return header;
}

} // namespace norvane
