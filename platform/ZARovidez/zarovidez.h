// ZARovidez (libZARovidez.so): add-on controls and helpers the programs link
// against: the combo box CNComboBox, decoding images held in memory, tiled
// painting of bitmaps and the default interface font.
#pragma once

#include <cstddef>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/panel.h>

class wxChoice;

// A drop-down list on a panel. A choice made by the user reaches the parent
// as a wxEVT_COMMAND_TEXT_UPDATED command event carrying the control's id;
// changes made by the program (SetSelection, Append, Delete ...) send
// nothing.
class CNComboBox : public wxPanel
{
public:
    CNComboBox(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
               const wxSize &size = wxDefaultSize, long style = 0);
    ~CNComboBox() override;

    // Appends `text` as the last entry; `refresh` is accepted for the
    // callers' convenience (the list always shows its entries at once).
    void Append(const wxString &text, bool refresh = true);
    void Delete(int index);
    void DeleteAll();
    int GetCount() const;
    // The selected entry's index, wxNOT_FOUND when none is selected.
    int GetSelection() const;
    void SetSelection(int index);
    // The selected entry's text, empty when none is selected.
    wxString GetStringSelection() const;
    // The text colour shown while the control is disabled.
    void SetDisabledTextColor(const wxColour &colour);

    bool Enable(bool enable = true) override;

    // The list itself (tests and layout).
    wxChoice *GetChoiceCtrl() const { return m_choice; }

private:
    void OnChoice(wxCommandEvent &event);
    void ApplyTextColour();

    wxChoice *m_choice;
    wxColour m_disabledText;
    wxColour m_enabledText;

    wxDECLARE_EVENT_TABLE();
};

// The image file (PNG, or any format wxImage reads) of `count` bytes at
// `data`, decoded at its own size; wxNullBitmap when it cannot be decoded.
wxBitmap CUGetBitmapFromMemory(const void *data, std::size_t count);

class CUPaintDC
{
public:
    // Paints `bitmap` repeatedly over `rect` on `dc`, clipped to the
    // rectangle: across the rectangle when `across` is set (else once, at
    // its left), and down it when `down` is set (else once, at its top).
    static void bitmapRepeat(wxDC &dc, const wxBitmap &bitmap, const wxRect &rect, bool across, bool down);
};

// The default interface font: valid, to be copied, resized and set on a
// device context. Available once the toolkit runs.
const wxFont &KVTFont_Default();
