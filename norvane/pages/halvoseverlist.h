// HalvoSeverList: the owner-drawn list of the printers chosen on the
// calibration setup page. One row per printer shows its display name on a
// white band (the selected row on a blue band when the selection highlight
// is on); printers that are not connected are written in red. The hovered
// row's name is the list's tooltip. The list owns its ServerListItem
// records and finds them by server address (each address at most once).
#pragma once

#include <map>
#include <vector>

#include <wx/bitmap.h>
#include <wx/vlbox.h>

namespace norvane {

// One row of the list.
struct ServerListItem
{
    wxString address;
    wxString displayName;
    bool connected = true;
};

class HalvoSeverList : public wxVListBox
{
public:
    HalvoSeverList(wxWindow *parent, wxWindowID id, const wxPoint &position = wxDefaultPosition,
                   const wxSize &size = wxDefaultSize, long style = 0);
    ~HalvoSeverList() override;

    // Takes ownership of `item`. An item whose address is already listed is
    // destroyed and nothing changes; otherwise it becomes the last row.
    void AddItem(ServerListItem *item);
    // Removes and destroys the row of `address` (exact comparison); nothing
    // when the address is not listed.
    void RemoveItem(const wxString &address);
    // Destroys every record; with `alsoControl` the control shows no rows.
    void ClearItems(bool alsoControl);
    void SetItemConnected(size_t row, bool connected);
    // Empty texts for a row that does not exist.
    wxString GetItemName(size_t row) const;
    wxString GetItemAddress(size_t row) const;
    bool IsItemConnected(size_t row) const;
    size_t GetItemTotal() const { return m_items.size(); }
    void SetSelectionHighlight(bool highlight) { m_selectionHighlight = highlight; }
    bool GetSelectionHighlight() const { return m_selectionHighlight; }

    // Painting hooks (public so that a row can be drawn into any DC).
    void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    // Rows paint their own background.
    void OnDrawBackground(wxDC &dc, const wxRect &rect, size_t n) const override;

    using wxVListBox::GetItemRect;
    // The rectangle whose right edge limits the text for the tooltip: the
    // control's position in its parent, 333 wide and 20 high.
    wxRect GetItemRect() const;

    // Follows the pointer at `position` (client coordinates) for the
    // tooltip; true when the tooltip was set (to a row's name, or emptied).
    bool UpdateToolTip(const wxPoint &position);
    int GetHoverIndex() const { return m_hoverIndex; }
    const wxString &GetToolTipValue() const { return m_toolTipText; }

    static constexpr int kRowHeight = 25;

private:
    void OnMotion(wxMouseEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnLeftDown(wxMouseEvent &event);

    std::vector<ServerListItem *> m_items;
    std::map<wxString, ServerListItem *> m_index;
    wxBitmap m_band;
    wxBitmap m_selectedBand;
    int m_hoverIndex = -1;
    bool m_leftOfTextLimit = false;
    wxString m_toolTipText;
    bool m_selectionHighlight = true;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
