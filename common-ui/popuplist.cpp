/*
 * Gives a wxChoice with items wider than itself a popup list of its own. UpdateFace lays a drawn
 * look-alike over the choice when HasWideItems finds a wide item; a press on it goes to
 * CPopUpChoice::OnLeftDown, which places, fills and shows a CKVPopUpList. The list closes the
 * popup on a click, Enter or loss of focus, and CKVPopUpList::OnClose hands the selected row to
 * the choice, sends wxEVT_CHOICE and destroys the popup. Rows are passed by number, so
 * m_fullTexts, the native items and the popup rows must stay in the same order.
 */
#include "common-ui/popuplist.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/tooltip.h>

#include "common-ui/uiutils.h"

namespace commonui {

// ---------------------------------------------------------------------------
// The look-alike: wxGTK hands a choice's mouse presses to the native widget
// only, never to the control's handlers, so while some item is wide a window
// drawn like the choice lies over it and passes its presses to the choice's
// own left-down handling.

class CPopUpChoiceFace : public wxWindow
{
public:
    // The face is a sibling of the choice under the same parent, so the choice's position and size
    // fit it unchanged.
    explicit CPopUpChoiceFace(CPopUpChoice *choice)
        : wxWindow(choice->GetParent(), wxID_ANY, choice->GetPosition(), choice->GetSize(),
                   wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
          m_choice(choice)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &CPopUpChoiceFace::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &CPopUpChoiceFace::OnPress, this);
        // The second press of a quick pair arrives as a double click instead of a left-down, so
        // both take the same way.
        Bind(wxEVT_LEFT_DCLICK, &CPopUpChoiceFace::OnPress, this);
    }

    bool AcceptsFocus() const override { return false; }

    void Follow()
    {
        SetSize(m_choice->GetRect());
        Raise();
        Refresh();
    }

private:
    void OnPaint(wxPaintEvent &)
    {
        wxAutoBufferedPaintDC dc(this);
        const wxRect rect(wxPoint(0, 0), GetClientSize());
        dc.SetBackground(wxBrush(m_choice->GetParent()->GetBackgroundColour()));
        dc.Clear();
        int flags = 0;
        if (!m_choice->IsEnabled())
            flags |= wxCONTROL_DISABLED;
        if (wxWindow::FindFocus() == m_choice)
            flags |= wxCONTROL_FOCUSED;
        wxRendererNative::Get().DrawChoice(this, dc, rect, flags);
        const int selection = m_choice->GetSelection();
        if (selection >= 0) {
            dc.SetFont(m_choice->GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(
                m_choice->IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
            const int arrow = rect.height; // the drop arrow's square on the right
            // On a face 120 wide and 30 high the text is cut off at 90, which leaves the right 30
            // pixels to the arrow.
            wxDCClipper clip(dc, wxRect(0, 0, std::max(rect.width - arrow, 0), rect.height));
            const wxString text = FitTextToWidth(m_choice->GetString(selection), this,
                                                 rect.width - arrow);
            dc.DrawText(text, 8, (rect.height - dc.GetCharHeight()) / 2);
        }
    }

    void OnPress(wxMouseEvent &event)
    {
        // A copy is sent so that handlers see the choice as the source. GetEventHandler includes
        // handlers pushed onto the choice.
        wxMouseEvent press(event);
        press.SetEventObject(m_choice);
        press.SetId(m_choice->GetId());
        m_choice->GetEventHandler()->ProcessEvent(press);
    }

    CPopUpChoice *m_choice;
};

// ---------------------------------------------------------------------------
// CCustomListBox

wxBEGIN_EVENT_TABLE(CCustomListBox, wxListBox)
    EVT_KILL_FOCUS(CCustomListBox::OnKillFocus)
    EVT_CHAR(CCustomListBox::OnChar)
    EVT_LISTBOX_DCLICK(wxID_ANY, CCustomListBox::OnActivate)
    EVT_MOTION(CCustomListBox::OnMotion)
    EVT_LEFT_DOWN(CCustomListBox::OnLeftDown)
wxEND_EVENT_TABLE()

CCustomListBox::CCustomListBox(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                               const wxSize &size, const wxArrayString &choices, long style)
    : wxListBox(parent, id, pos, size, choices, style, wxDefaultValidator, wxListBoxNameStr)
{
}

void CCustomListBox::CloseParent()
{
    // Not while the popup is being destroyed (the list loses the focus then
    // too).
    auto *popup = dynamic_cast<CKVPopUpList *>(GetParent());
    if (popup != nullptr && !popup->IsBeingDeleted() && !popup->m_closing)
        popup->Close(false);
}

void CCustomListBox::OnKillFocus(wxFocusEvent &event)
{
    // Losing the focus takes over the row selected at that moment, just like a click or Enter. As
    // OnMotion selects the row under the mouse, it may be a row that was only pointed at.
    CloseParent();
    event.Skip();
}

void CCustomListBox::OnChar(wxKeyEvent &event)
{
    if (event.GetKeyCode() == WXK_RETURN) {
        CloseParent();
        return;
    }
    event.Skip();
}

void CCustomListBox::OnActivate(wxCommandEvent &)
{
    // GTK's list takes Enter itself and reports it as an activation.
    CloseParent();
}

void CCustomListBox::OnMotion(wxMouseEvent &event)
{
    // GTK rows are taller than a character: ask the list for the row.
    const int row = HitTest(event.GetPosition());
    if (row != wxNOT_FOUND && row < static_cast<int>(GetCount()) && !IsSelected(row))
        SetSelection(row);
    event.Skip();
}

void CCustomListBox::OnLeftDown(wxMouseEvent &event)
{
    // The popup closes before the list's own handling of the press, so the row taken is the one
    // already selected, usually by OnMotion.
    CloseParent();
    event.Skip();
}

// ---------------------------------------------------------------------------
// CKVPopUpList

wxBEGIN_EVENT_TABLE(CKVPopUpList, wxDialog)
    EVT_CLOSE(CKVPopUpList::OnClose)
wxEND_EVENT_TABLE()

CKVPopUpList::CKVPopUpList(wxChoice *owner, const wxPoint &pos, const wxSize &size,
                           const wxArrayString &items)
    : wxDialog(owner, wxID_ANY, wxString(), pos, size,
               wxBORDER_SIMPLE | wxCLIP_CHILDREN | wxFRAME_FLOAT_ON_PARENT, wxString())
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    m_list = new CCustomListBox(this, wxID_ANY, wxDefaultPosition, size, items,
                                wxBORDER_NONE | wxLB_NEEDED_SB | wxLB_SINGLE);
    sizer->Add(m_list, 8192, 0);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    Layout();
    // GTK centres a dialog on its parent when it maps it: it goes back.
    Bind(wxEVT_MOVE, [this, pos](wxMoveEvent &event) {
        // Move can bring another move event; the comparison ends the chain once the position is
        // right.
        if (GetPosition() != pos)
            Move(pos);
        event.Skip();
    });
}

CKVPopUpList::~CKVPopUpList() { m_closing = true; }

void CKVPopUpList::EllipsizeItems()
{
    // Each wide row is replaced at its own index, which keeps the row numbers equal to the
    // owner's. Deleting a row can drop the selection, so this has to run before a row is selected,
    // as OnLeftDown does.
    const int width = m_list->GetClientSize().x;
    for (unsigned int i = 0; i < m_list->GetCount(); ++i) {
        const wxString text = m_list->GetString(i);
        if (CPopUpChoice::IsSeparator(text) || GetTextExtent(text).x <= width)
            continue;
        const wxString shortened = FitTextToWidth(text, m_list, width);
        m_list->Delete(i);
        m_list->Insert(shortened, i);
    }
}

void CKVPopUpList::OnClose(wxCloseEvent &)
{
    // Closing gives the owner the focus, which takes it from the list, which
    // closes the popup again: only the first close counts.
    if (m_closing)
        return;
    m_closing = true;
    auto *owner = dynamic_cast<wxChoice *>(GetParent());
    if (owner != nullptr) {
        // The owner gets the selection before the event, so a handler that asks the control sees
        // the chosen row. The event is sent even when the row is the same as before.
        owner->SetSelection(m_list->GetSelection());
        wxCommandEvent event(wxEVT_CHOICE, owner->GetId());
        // The owner's own handling, not a pushed handler's.
        static_cast<wxEvtHandler *>(owner)->ProcessEvent(event);
        // A handler may have changed the owner's selection; the list follows it.
        m_list->SetSelection(owner->GetSelection());
        if (auto *choice = dynamic_cast<CPopUpChoice *>(owner))
            choice->ForgetPopup(this);
        owner->SetFocus();
    }
    // Destroy defers the deletion of a top-level window, so the list's handler that called Close
    // can still return into live objects.
    Destroy();
}

// ---------------------------------------------------------------------------
// CPopUpChoice

wxBEGIN_EVENT_TABLE(CPopUpChoice, wxChoice)
    EVT_LEFT_DOWN(CPopUpChoice::OnLeftDown)
    EVT_LEFT_DCLICK(CPopUpChoice::OnLeftDown)
wxEND_EVENT_TABLE()

CPopUpChoice::CPopUpChoice(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                           const wxSize &size, const wxArrayString &choices, long style,
                           const wxValidator &validator, const wxString &name)
    : wxChoice(parent, id, pos, size, wxArrayString(), style, validator, name)
{
    // The items are added here and not passed to wxChoice: virtual calls from a base constructor
    // do not reach the DoInsertItems below, and m_fullTexts would stay empty.
    Append(choices);
    Bind(wxEVT_SIZE, &CPopUpChoice::OnGeometry, this);
    Bind(wxEVT_MOVE, &CPopUpChoice::OnGeometry, this);
    Bind(wxEVT_CHOICE, &CPopUpChoice::OnChoice, this);
    UpdateFace();
}

CPopUpChoice::~CPopUpChoice()
{
    // The face belongs to the parent window, so it would outlive the choice and keep a dangling
    // m_choice.
    if (m_face != nullptr)
        m_face->Destroy();
}

bool CPopUpChoice::IsSeparator(const wxString &text)
{
    for (wxUniChar c : text)
        if (c != '-')
            return false;
    return true; // also an empty text
}

bool CPopUpChoice::HasWideItems()
{
    m_hasWideItems = false;
    if (m_fullTexts.empty())
        return false;
    // With a client width of 120 the limit is 110: a text of 110 pixels fits, one of 111 counts as
    // wide.
    const int limit = GetClientSize().x - 10;
    for (const wxString &text : m_fullTexts) {
        if (IsSeparator(text))
            continue;
        if (GetTextExtent(text).x > limit) {
            m_hasWideItems = true;
            return true;
        }
    }
    return false;
}

int CPopUpChoice::GetPopupWidth()
{
    m_hasWideItems = false;
    const bool full = HasWideItems();
    int widest = 0;
    for (unsigned int i = 0; i < GetCount(); ++i) {
        const wxString text = full ? m_fullTexts[i] : GetString(i);
        if (IsSeparator(text))
            continue;
        widest = std::max(widest, GetTextExtent(text).x);
    }
    m_hasWideItems = widest > GetClientSize().x;
    return widest + 5;
}

void CPopUpChoice::PlacePopup(wxSize &size, wxPoint &pos)
{
    const int screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
    const int screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    wxWindow *reference = m_reference != nullptr ? m_reference : GetParent();
    const wxPoint screen = reference->ClientToScreen(GetPosition());
    const int offset = m_verticalOffset >= 0 ? m_verticalOffset : GetSize().y;

    const int charHeight = GetCharHeight();
    const int count = static_cast<int>(GetCount());
    const int needed = count * charHeight;
    // At most 25 rows are shown: 30 items of 16 pixels need 480 but get 400, and the width grows
    // by 20.
    int height = std::min(25 * charHeight, needed);
    int width = std::min(GetPopupWidth(), screenWidth - screen.x - 5);
    if (height < needed)
        width += 20; // the scroll bar

    pos.x = screen.x;
    // The popup goes below the control if there is room. On a screen 1080 high, with the control
    // at 700, an offset of 30 and a height of 400, only 345 pixels are left, so it goes above, at
    // 298.
    if (screenHeight - screen.y - offset - 5 < height)
        pos.y = screen.y - height - 2;
    else
        pos.y = screen.y + offset;
    size = wxSize(width, height);
}

void CPopUpChoice::OnLeftDown(wxMouseEvent &event)
{
    // The switch applies to the whole application, so the tips have to be turned on again at once.
    wxToolTip::Enable(false);
    wxToolTip::Enable(true);

    if (!HasWideItems()) {
        m_popup = nullptr;
        // Skipping the event lets the native list open; the path below does not skip it, which
        // keeps the native list closed.
        event.Skip();
        return;
    }
    const wxArrayString texts = m_fullTexts;
    wxSize size;
    wxPoint pos;
    PlacePopup(size, pos);
    m_popup = new CKVPopUpList(this, pos, size, texts);
    // The order counts: rows are shortened before one is selected, and the list gets the focus
    // last, because losing it closes the popup. Show does not wait; the result comes through
    // OnClose.
    m_popup->EllipsizeItems();
    m_popup->Show();
    m_popup->GetList()->SetSelection(GetSelection());
    m_popup->GetList()->SetFocus();
}

void CPopUpChoice::ForgetPopup(CKVPopUpList *popup)
{
    // Compared first, since a newer popup may have taken the member.
    if (m_popup == popup)
        m_popup = nullptr;
    if (m_face != nullptr)
        m_face->Refresh();
}

// Called after changes of items, size or position, since these decide whether an item is wide and
// where the face lies. The face is made at the first need and afterwards only hidden or shown.
void CPopUpChoice::UpdateFace()
{
    if (!HasWideItems()) {
        if (m_face != nullptr)
            m_face->Hide();
        return;
    }
    if (m_face == nullptr)
        m_face = new CPopUpChoiceFace(this);
    m_face->Show(IsShown());
    m_face->Follow();
}

void CPopUpChoice::OnGeometry(wxEvent &event)
{
    UpdateFace();
    event.Skip();
}

void CPopUpChoice::OnChoice(wxCommandEvent &event)
{
    if (m_face != nullptr)
        m_face->Refresh();
    // Skipped so that the application's own wxEVT_CHOICE handlers get it too.
    event.Skip();
}

void CPopUpChoice::SetString(unsigned int n, const wxString &text)
{
    wxChoice::SetString(n, text);
    if (n < m_fullTexts.size())
        m_fullTexts[n] = text;
    UpdateFace();
}

void CPopUpChoice::SetSelection(int n)
{
    wxChoice::SetSelection(n);
    // Setting the selection from code sends no wxEVT_CHOICE, so OnChoice does not run and the face
    // is redrawn here.
    if (m_face != nullptr)
        m_face->Refresh();
}

int CPopUpChoice::DoInsertItems(const wxArrayStringsAdapter &items, unsigned int pos,
                                void **clientData, wxClientDataType type)
{
    const int result = wxChoice::DoInsertItems(items, pos, clientData, type);
    // Keeps m_fullTexts parallel to the native items, which GetPopupWidth and the popup's row
    // numbers rely on: inserting B and C at 1 into A, D gives A, B, C, D.
    for (unsigned int i = 0; i < items.GetCount(); ++i)
        m_fullTexts.Insert(items[i], pos + i);
    UpdateFace();
    return result;
}

void CPopUpChoice::DoClear()
{
    wxChoice::DoClear();
    m_fullTexts.Clear();
    UpdateFace();
}

void CPopUpChoice::DoDeleteOneItem(unsigned int n)
{
    wxChoice::DoDeleteOneItem(n);
    // The text has to go before UpdateFace runs, or a wide item just removed would still count.
    if (n < m_fullTexts.size())
        m_fullTexts.RemoveAt(n);
    UpdateFace();
}

} // namespace commonui
