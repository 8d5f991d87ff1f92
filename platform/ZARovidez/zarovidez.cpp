/*
 * Wraps a native wxChoice in a panel and supplies free helpers for decoding, tiling and the
 * default font. The inner control alone holds the entries and the selection, so the panel's list
 * calls forward to it. User choices travel the other way: the inner control's event is caught and
 * replaced by one under the panel's own id. Enabling and colour changes meet in one routine that
 * picks the text colour from the current state.
 */
#include "platform/ZARovidez/zarovidez.h"

#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/sizer.h>

wxBEGIN_EVENT_TABLE(CNComboBox, wxPanel)
    EVT_CHOICE(wxID_ANY, CNComboBox::OnChoice)
wxEND_EVENT_TABLE()

CNComboBox::CNComboBox(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style)
    : wxPanel(parent, id, pos, size, style | wxTAB_TRAVERSAL)
{
    m_choice = new wxChoice(this, wxID_ANY);
    // Read before any recolouring, so that enabling the control again brings back its native text
    // colour.
    m_enabledText = m_choice->GetForegroundColour();
    m_disabledText = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_choice, 1, wxEXPAND);
    SetSizer(sizer);
    SetInitialSize(size);
    Layout();
}

CNComboBox::~CNComboBox() = default;

void CNComboBox::OnChoice(wxCommandEvent &event)
{
    // Command events climb from child windows to their parents, so a choice event from another
    // control inside this panel is passed on untouched.
    if (event.GetEventObject() != m_choice) {
        event.Skip();
        return;
    }
    // Only the user's choices arrive here: wxChoice reports no changes the
    // program makes. The choice event itself stops here.
    wxCommandEvent changed(wxEVT_COMMAND_TEXT_UPDATED, GetId());
    changed.SetEventObject(this);
    changed.SetInt(m_choice->GetSelection());
    changed.SetString(m_choice->GetStringSelection());
    GetEventHandler()->ProcessEvent(changed);
}

void CNComboBox::Append(const wxString &text, bool /*refresh*/)
{
    m_choice->Append(text);
}

void CNComboBox::Delete(int index)
{
    // An index outside the list, wxNOT_FOUND included, is ignored; with three entries only 0 to 2
    // delete anything.
    if (index >= 0 && static_cast<unsigned>(index) < m_choice->GetCount())
        m_choice->Delete(static_cast<unsigned>(index));
}

void CNComboBox::DeleteAll()
{
    m_choice->Clear();
}

int CNComboBox::GetCount() const
{
    return static_cast<int>(m_choice->GetCount());
}

int CNComboBox::GetSelection() const
{
    return m_choice->GetSelection();
}

void CNComboBox::SetSelection(int index)
{
    if (index == wxNOT_FOUND || (index >= 0 && static_cast<unsigned>(index) < m_choice->GetCount()))
        m_choice->SetSelection(index);
}

wxString CNComboBox::GetStringSelection() const
{
    return m_choice->GetStringSelection();
}

void CNComboBox::SetDisabledTextColor(const wxColour &colour)
{
    m_disabledText = colour;
    ApplyTextColour();
}

bool CNComboBox::Enable(bool enable)
{
    // The base call comes first because ApplyTextColour reads IsEnabled, which must already give
    // the new state.
    const bool changed = wxPanel::Enable(enable);
    ApplyTextColour();
    return changed;
}

void CNComboBox::ApplyTextColour()
{
    m_choice->SetForegroundColour(IsEnabled() ? m_enabledText : m_disabledText);
    m_choice->Refresh();
}

wxBitmap CUGetBitmapFromMemory(const void *data, std::size_t count)
{
    if (data == nullptr || count == 0)
        return wxNullBitmap;
    // LoadFile can only use registered handlers; wxImage takes ownership of the one added here.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(data, count);
    wxImage image;
    {
        wxLogNull quiet; // undecodable bytes answer a null bitmap, not a log message
        if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY) || !image.IsOk())
            return wxNullBitmap;
    }
    return wxBitmap(image);
}

void CUPaintDC::bitmapRepeat(wxDC &dc, const wxBitmap &bitmap, const wxRect &rect, bool across, bool down)
{
    if (!bitmap.IsOk() || rect.IsEmpty())
        return;
    const int w = bitmap.GetWidth();
    const int h = bitmap.GetHeight();
    if (w <= 0 || h <= 0)
        return;
    wxDCClipper clip(dc, rect);
    // Without tiling, the limit equals the start and the loop draws once. With x 10, width 100 and
    // a 40 pixel tile, columns start at 10, 50 and 90, and the clipper cuts the last after pixel
    // 109.
    const int right = across ? rect.GetRight() : rect.x;
    const int bottom = down ? rect.GetBottom() : rect.y;
    for (int y = rect.y; y <= bottom; y += h)
        for (int x = rect.x; x <= right; x += w)
            dc.DrawBitmap(bitmap, x, y, true);
}

const wxFont &KVTFont_Default()
{
    static wxFont font;
    // Fetched on first use rather than at program start, because system fonts need the running
    // toolkit.
    if (!font.IsOk())
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    return font;
}
