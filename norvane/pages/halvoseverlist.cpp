/*
 * Draws a list of named rows whose records are held twice: a vector gives the row order, and a map
 * by address finds a record and exposes duplicates. Both hold the same pointers, so a change to
 * one must be matched in the other, and the row count given to the control must follow the vector.
 * Painting reads the records by row index, while mouse movement is turned into a row whose name
 * becomes the tooltip.
 */
#include "norvane/pages/halvoseverlist.h"

#include <cstdlib>

#include <wx/dc.h>
#include <wx/tooltip.h>

#include "common-ui/embedded.h"
#include "platform/ZARovidez/zarovidez.h"

namespace norvane {

namespace {

wxBitmap LoadBand(const char *name)
{
    // A picture that is not embedded gives an invalid bitmap, which the drawing and measuring code
    // tests with IsOk() before use.
    const commonui::EmbeddedFile *file = commonui::FindEmbeddedFile("ServerListBands", name);
    if (!file)
        return wxNullBitmap;
    return CUGetBitmapFromMemory(file->data, file->size);
}

} // namespace

wxBEGIN_EVENT_TABLE(HalvoSeverList, wxVListBox)
    EVT_MOTION(HalvoSeverList::OnMotion)
    EVT_SIZE(HalvoSeverList::OnSize)
    EVT_LEFT_DOWN(HalvoSeverList::OnLeftDown)
wxEND_EVENT_TABLE()

HalvoSeverList::HalvoSeverList(wxWindow *parent, wxWindowID id, const wxPoint &position,
                               const wxSize &size, long style)
    : wxVListBox(parent, id, position, size, style, "wxVListBox")
{
    m_band = LoadBand("ServerListBand.png");
    m_selectedBand = LoadBand("ServerListBandSelected.png");
    ClearItems(true);
    m_selectionHighlight = true;
}

HalvoSeverList::~HalvoSeverList()
{
    // Only the records are freed here; the control itself is being destroyed and needs no new row
    // count.
    ClearItems(false);
}

void HalvoSeverList::AddItem(ServerListItem *item)
{
    if (!item)
        return;
    if (m_index.count(item->address)) {
        delete item;
        return;
    }
    m_index[item->address] = item;
    m_items.push_back(item);
    SetItemCount(m_items.size());
    RefreshAll();
}

void HalvoSeverList::RemoveItem(const wxString &address)
{
    const auto found = m_index.find(address);
    if (found == m_index.end())
        return;
    // The record is deleted last because `address` may be a reference to its own string, which the
    // loop below still compares.
    ServerListItem *item = found->second;
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->address == address) {
            m_items.erase(it);
            break;
        }
    }
    SetItemCount(m_items.size());
    m_index.erase(found);
    delete item;
    RefreshAll();
}

void HalvoSeverList::ClearItems(bool alsoControl)
{
    for (ServerListItem *item : m_items)
        delete item;
    m_items.clear();
    m_index.clear();
    if (alsoControl)
        Clear();
}

void HalvoSeverList::SetItemConnected(size_t row, bool connected)
{
    if (row >= m_items.size())
        return;
    m_items[row]->connected = connected;
    RefreshAll();
}

wxString HalvoSeverList::GetItemName(size_t row) const
{
    return row < m_items.size() ? m_items[row]->displayName : wxString();
}

wxString HalvoSeverList::GetItemAddress(size_t row) const
{
    return row < m_items.size() ? m_items[row]->address : wxString();
}

bool HalvoSeverList::IsItemConnected(size_t row) const
{
    return row < m_items.size() && m_items[row]->connected;
}

void HalvoSeverList::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const
{
    // The control may ask for a row that has no record; it gets a plain grey fill instead of an
    // access past the vector.
    if (n >= m_items.size()) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(240, 240, 240), wxBRUSHSTYLE_SOLID));
        dc.DrawRectangle(rect);
        return;
    }
    const ServerListItem *item = m_items[n];
    const wxString text = item->displayName;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);

    if (m_band.IsOk())
        CUPaintDC::bitmapRepeat(dc, m_band, rect, true, true);
    wxColour textColour = item->connected ? *wxBLACK : *wxRED;
    if (IsSelected(n) && m_selectionHighlight) {
        if (m_selectedBand.IsOk())
            CUPaintDC::bitmapRepeat(dc, m_selectedBand, rect, false, true);
        textColour = *wxWHITE;
    }
    dc.SetTextForeground(textColour);

    // The text area leaves 30 pixels free on the left and 25 on the right. A row at x = 0 that is
    // 300 wide has its right edge at 299, so the text runs from 30 to 274, 244 pixels. Rows of 56
    // pixels or less give an empty label and draw no text.
    const int left = rect.x + 30;
    const int top = rect.GetTop() + 5;
    const int right = rect.GetRight() - 25;
    dc.SetClippingRegion(left, top, right - left, rect.height);

    wxFont measureFont = KVTFont_Default();
    measureFont.SetPointSize(10);
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(text, &width, &height, nullptr, nullptr, &measureFont);
    const wxRect label(left, top, right - left, height);
    if (!label.IsEmpty()) {
        dc.SetFont(KVTFont_Default());
        dc.DrawLabel(text, label, wxALIGN_LEFT | wxALIGN_TOP, -1);
    }
    dc.DestroyClippingRegion();
}

wxCoord HalvoSeverList::OnMeasureItem(size_t /*n*/) const
{
    return m_selectedBand.IsOk() ? m_selectedBand.GetHeight() : kRowHeight;
}

// The base class would fill selected rows with the system colour; the empty override prevents
// that, also when the selection highlight is off.
void HalvoSeverList::OnDrawBackground(wxDC & /*dc*/, const wxRect & /*rect*/, size_t /*n*/) const
{
}

wxRect HalvoSeverList::GetItemRect() const
{
    return wxRect(GetPosition(), wxSize(333, 20));
}

bool HalvoSeverList::UpdateToolTip(const wxPoint &position)
{
    const int frameWidth = std::abs(GetSize().GetWidth() - GetClientSize().GetWidth());
    int n = VirtualHitTest(position.y);
    if (n != wxNOT_FOUND && static_cast<size_t>(n) >= m_items.size())
        n = wxNOT_FOUND;
    // Crossing the text limit only causes the tooltip to be set again on the same row; the text
    // depends on the row alone. With the control at x = 0 and a frame of 4, the limit is 332 - 4 -
    // 25 = 303.
    const bool left = position.x < GetItemRect().GetRight() - frameWidth - 25;
    bool changed = false;
    if (left != m_leftOfTextLimit) {
        m_leftOfTextLimit = left;
        changed = true;
    }
    if (n == m_hoverIndex && !changed)
        return false;
    m_hoverIndex = n;
    if (n != wxNOT_FOUND)
        m_toolTipText = wxString::Format("%s", m_items[n]->displayName);
    else
        m_toolTipText.clear();
    SetToolTip(m_toolTipText);
    return true;
}

void HalvoSeverList::OnMotion(wxMouseEvent &event)
{
    UpdateToolTip(event.GetPosition());
}

void HalvoSeverList::OnSize(wxSizeEvent & /*event*/)
{
    RefreshAll();
}

void HalvoSeverList::OnLeftDown(wxMouseEvent &event)
{
    // Lets the base class see the click, without which it would not select the row.
    event.Skip();
}

} // namespace norvane
