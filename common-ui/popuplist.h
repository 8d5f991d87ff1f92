// A choice control whose item texts may be wider than the control: a click
// on it opens a borderless popup list with the items at full width (shortened
// with "..." only where the screen is too narrow) in place of the native
// list. When every item fits, the native list opens as usual.
#pragma once

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>

namespace commonui {

// The list inside the popup: selects the row under the mouse; a click,
// Enter or losing the focus closes the popup.
class CCustomListBox : public wxListBox
{
public:
    CCustomListBox(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                   const wxArrayString &choices, long style);

private:
    void OnKillFocus(wxFocusEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnActivate(wxCommandEvent &event);
    void OnMotion(wxMouseEvent &event);
    void OnLeftDown(wxMouseEvent &event);
    void CloseParent();

    wxDECLARE_EVENT_TABLE();
};

// The popup: a small borderless dialog holding one CCustomListBox. Closing
// it selects the list's selection in the owner (its parent), sends the owner
// a wxEVT_CHOICE and destroys the popup.
class CKVPopUpList : public wxDialog
{
public:
    CKVPopUpList(wxChoice *owner, const wxPoint &pos, const wxSize &size,
                 const wxArrayString &items);
    ~CKVPopUpList() override;

    // Shortens, in place, every non-separator item wider than the list.
    void EllipsizeItems();
    CCustomListBox *GetList() const { return m_list; }

private:
    friend class CCustomListBox;

    void OnClose(wxCloseEvent &event);

    CCustomListBox *m_list = nullptr;
    bool m_closing = false;

    wxDECLARE_EVENT_TABLE();
};

class CPopUpChoiceFace;

class CPopUpChoice : public wxChoice
{
public:
    CPopUpChoice(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                 const wxSize &size = wxDefaultSize,
                 const wxArrayString &choices = wxArrayString(), long style = 0,
                 const wxValidator &validator = wxDefaultValidator,
                 const wxString &name = wxChoiceNameStr);
    ~CPopUpChoice() override;

    // True when some non-separator item is wider than the client width - 10.
    bool HasWideItems();
    // The widest non-separator item + 5.
    int GetPopupWidth();
    // Size and screen position of a popup for the current items.
    void PlacePopup(wxSize &size, wxPoint &pos);

    // The popup opened by the last click (null when that click went to the
    // native list). Valid until the popup closes.
    CKVPopUpList *GetOpenPopup() const { return m_popup; }
    // From the control's top to where a popup below it starts; the
    // control's height unless set.
    void SetVerticalOffset(int offset) { m_verticalOffset = offset; }
    // The window whose client coordinates the control's position is in; the
    // parent unless set.
    void SetReferenceWindow(wxWindow *window) { m_reference = window; }

    void SetString(unsigned int n, const wxString &text) override;
    void SetSelection(int n) override;

    // Items made only of "-" (and empty items) are separators.
    static bool IsSeparator(const wxString &text);

protected:
    int DoInsertItems(const wxArrayStringsAdapter &items, unsigned int pos, void **clientData,
                      wxClientDataType type) override;
    void DoClear() override;
    void DoDeleteOneItem(unsigned int n) override;

private:
    friend class CPopUpChoiceFace;
    friend class CKVPopUpList;

    void OnLeftDown(wxMouseEvent &event);
    void OnGeometry(wxEvent &event);
    void OnChoice(wxCommandEvent &event);
    // Shows the look-alike that takes the clicks while some item is wide.
    void UpdateFace();
    void ForgetPopup(CKVPopUpList *popup);

    wxArrayString m_fullTexts;
    CKVPopUpList *m_popup = nullptr;
    int m_verticalOffset = -1;
    bool m_hasWideItems = false;
    wxWindow *m_reference = nullptr;
    CPopUpChoiceFace *m_face = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
