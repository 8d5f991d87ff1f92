/*
 * Implements a combo box that paints its own face and opens its own list window. The combo turns
 * mouse and key input into showing or hiding the popup, or hands keys to the popup interface. The
 * list popup keeps the strings, the value and the highlight, and paints the value into the combo's
 * text area. A choice updates the value, sends wxEVT_COMBOBOX from the combo and closes the popup.
 * The popup window is made at the first showing and then kept, so list operations must work with
 * and without it. Rows count separators, item numbers skip them; two maps in the combo translate.
 */
#include "common-ui/ownerdrawncombo.h"

#include <algorithm>
#include <memory>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/time.h>

namespace commonui {

namespace {

// Used when m_heightPopup is 0 or less. It is an upper limit: GetAdjustedSize makes the popup
// shorter when the rows need less.
constexpr int DefaultPopupHeight = 300;
constexpr int ClickGuardMs = 150;

CQSComboControlBase::Clock &ClockHook()
{
    static CQSComboControlBase::Clock clock;
    return clock;
}

// The double buffer all combo controls paint through.
std::unique_ptr<wxBitmap> &SharedBuffer()
{
    static std::unique_ptr<wxBitmap> buffer;
    return buffer;
}

} // namespace

// ---------------------------------------------------------------------------
// CQSComboControlBase

wxIMPLEMENT_ABSTRACT_CLASS(CQSComboControlBase, wxControl);

wxBEGIN_EVENT_TABLE(CQSComboControlBase, wxControl)
    EVT_SIZE(CQSComboControlBase::OnSizeEvent)
    EVT_MOUSE_EVENTS(CQSComboControlBase::OnMouseEvent)
    EVT_KEY_DOWN(CQSComboControlBase::OnKeyEvent)
    EVT_SET_FOCUS(CQSComboControlBase::OnFocusEvent)
    EVT_KILL_FOCUS(CQSComboControlBase::OnFocusEvent)
    EVT_TEXT(wxID_ANY, CQSComboControlBase::OnTextEvent)
    EVT_TEXT_ENTER(wxID_ANY, CQSComboControlBase::OnTextEvent)
    EVT_SYS_COLOUR_CHANGED(CQSComboControlBase::OnSysColourChanged)
wxEND_EVENT_TABLE()

CQSComboControlBase::Clock CQSComboControlBase::SetClock(Clock clock)
{
    // An empty clock brings wxGetLocalTimeMillis back, because Now() tests the stored function at
    // each call. The hook is static, so one clock governs the click guard of all combos.
    Clock previous = std::move(ClockHook());
    ClockHook() = std::move(clock);
    return previous;
}

wxLongLong CQSComboControlBase::Now()
{
    const Clock &clock = ClockHook();
    return clock ? clock() : wxGetLocalTimeMillis();
}

bool CQSComboControlBase::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                 const wxSize &size, long style, const wxValidator &validator,
                                 const wxString &name)
{
    // wxWANTS_CHARS lets Tab and the arrow keys reach OnKeyEvent instead of being used up by
    // dialog navigation. In return OnKeyEvent has to move the focus on Tab itself.
    if (!wxControl::Create(parent, id, pos, size, style | wxWANTS_CHARS | wxBORDER_NONE,
                           validator, name))
        return false;
    OnThemeChange();
    // From here on size events recalculate the areas; those raised during wxControl::Create do
    // not. SetInitialSize need not raise one when the size stays the same, so OnResize is also
    // called directly.
    m_created = true;
    SetInitialSize(size);
    OnResize();
    return true;
}

CQSComboControlBase::~CQSComboControlBase()
{
    if (HasCapture())
        ReleaseMouse();
    // Must come while the extra handler and the popup interface still exist: OnPopupDismissed
    // calls both, and it also gives the parent back its tab traversal style.
    HidePopup();
    // The next paint of any combo makes a new one.
    SharedBuffer().reset();
    // The handler sits on the popup control's handler chain. It has to be taken off before it is
    // deleted and before the control is destroyed with the popup window, else the control would
    // keep a dangling handler.
    if (m_popupExtraHandler != nullptr && m_popupControl != nullptr) {
        m_popupControl->RemoveEventHandler(m_popupExtraHandler);
    }
    delete m_popupExtraHandler;
    m_popupExtraHandler = nullptr;
    // The list popup is a window inside the popup window: the popup window
    // takes it along. A popup interface that never made its window is
    // deleted here.
    if (m_popupInterface != nullptr && !m_popupInterface->IsCreated())
        delete m_popupInterface;
    m_popupInterface = nullptr;
    m_popupControl = nullptr;
    if (m_winPopup != nullptr) {
        delete m_winPopup;
        m_winPopup = nullptr;
    }
}

wxWindow *CQSComboControlBase::GetPopupWindow() const { return m_winPopup; }

void CQSComboControlBase::SetPopupInterface(CQSComboPopup *popup)
{
    // The popup must not be null. SetCombo has to run before the list is filled, since even an
    // insert without a window reads the combo's style and writes its row maps.
    m_popupInterface = popup;
    popup->SetCombo(this);
}

void CQSComboControlBase::SetButtonPosition(int width, int height, int side, int spacing)
{
    m_btnWidDefault = width;
    m_btnHeiDefault = height;
    m_btnSide = side;
    m_btnSpacingX = spacing;
    OnResize();
}

wxSize CQSComboControlBase::DoGetBestSize() const
{
    int height = 4;
    wxFont font = GetFont();
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    // A 9 point font gives 2 * 9 + 5 = 23 pixels of height. The width is 170 whatever the items
    // are.
    if (font.IsOk())
        height = 2 * font.GetPointSize() + 5;
    const wxSize best(150 + 20, height);
    CacheBestSize(best);
    return best;
}

// Splits the client area into a button area on m_btnSide and a text area that takes the rest. With
// a client of 200 x 22, a border of 1, a button width of 17 and no spacing, a button on the right
// gets x 182 to 198 and the text x 1 to 181. On the left the button starts at 1 and the text at
// 18.
void CQSComboControlBase::CalculateAreas(int buttonWidth)
{
    const wxSize client = GetClientSize();
    const int border = m_widthCustomBorder;
    if (m_textIndent < 0)
        m_textIndent = 3;

    const int btnWidth = buttonWidth + m_btnWidDefault;
    const int btnHeight = client.y - 2 * border + m_btnHeiDefault;
    m_btnSize = wxSize(btnWidth, btnHeight);
    const int areaWidth = btnWidth + 2 * m_btnSpacingX;

    if (m_btnSide == wxLEFT)
        m_btnArea = wxRect(border, border, areaWidth, client.y - 2 * border);
    else
        m_btnArea = wxRect(client.x - areaWidth - border, border, areaWidth, client.y - 2 * border);

    m_textArea = wxRect(border, border, client.x - areaWidth - 2 * border, client.y - 2 * border);
    if (m_btnSide == wxLEFT)
        m_textArea.x += areaWidth;
}

void CQSComboControlBase::OnResize() { CalculateAreas(0); }

void CQSComboControlBase::OnThemeChange()
{
    SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
}

bool CQSComboControlBase::AnimateShow(const wxRect &, int) { return false; }

// A negative answer leaves the width to the list popup, which then measures the text. An override
// answers 0 or more to fix it.
wxCoord CQSComboControlBase::OnMeasureItemWidth(size_t) const { return -1; }

// Negative again means no override: the list popup then uses the combo's character height plus 4.
wxCoord CQSComboControlBase::OnMeasureItem(size_t) const { return -1; }

void CQSComboControlBase::OnSizeEvent(wxSizeEvent &event)
{
    if (m_created)
        OnResize();
    Refresh();
    event.Skip();
}

// Sets the text colour for what is drawn next and fills the background only when it differs from
// what is already there. It serves two callers: the combo's value area (flags 0) and, with
// wxCONTROL_ISSUBMENU, a row of the list. An enabled part without highlight gets its text colour
// and no fill; a highlighted or disabled one is filled.
void CQSComboControlBase::PrepareBackground(wxDC &dc, const wxRect &rect, int flags) const
{
    wxRect selRect = rect;
    bool isEnabled = true;
    bool focused = false;
    if (!(flags & wxCONTROL_ISSUBMENU)) {
        isEnabled = IsEnabled();
        // The value is shown highlighted only on a read-only combo that has the focus while its
        // popup is closed; with the popup open the highlight belongs to the list row.
        focused = wxWindow::FindFocus() == this && !m_popupShown && HasFlag(wxCB_READONLY);
        // The vertical inset is 2 only for a control taller than its
        // character height + 500.
        const int yInset = (isEnabled && GetClientSize().y > GetCharHeight() + 500) ? 2 : 1;
        selRect.x += 1;
        selRect.width -= 2;
        selRect.y += yInset;
        selRect.height -= 2 * yInset;
    } else {
        // For a list row "focused" means the highlighted row, and isEnabled stays true, so rows
        // are not greyed with the combo. The whole row is filled, without the inset used for the
        // value area.
        focused = (flags & wxCONTROL_SELECTED) != 0;
    }

    wxColour background;
    if (isEnabled && focused) {
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
        background = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    } else {
        dc.SetTextForeground(wxSystemSettings::GetColour(isEnabled ? wxSYS_COLOUR_WINDOWTEXT
                                                                   : wxSYS_COLOUR_GRAYTEXT));
        background = GetBackgroundColour();
        if (isEnabled)
            return; // nothing filled
    }
    dc.SetBrush(wxBrush(background));
    dc.SetPen(wxPen(background));
    dc.DrawRectangle(selRect);
}

void CQSComboControlBase::DrawControl(wxDC &dc)
{
    const wxSize client = GetClientSize();
    const wxRect all(0, 0, client.x, client.y);
    int flags = 0;
    if (!IsEnabled())
        flags |= wxCONTROL_DISABLED;
    if (wxWindow::FindFocus() == this)
        flags |= wxCONTROL_FOCUSED;

    // The order matters, as each step paints over the one before: plain background, themed combo
    // box, value area, drop button. The value area is shrunk by 1 on each side so the themed edge
    // around it stays visible.
    dc.SetBrush(wxBrush(GetBackgroundColour()));
    dc.SetPen(wxPen(GetBackgroundColour()));
    dc.DrawRectangle(all);
    // Border and background as the theme draws a combo box, then the value
    // area in the window colour.
    wxRendererNative::Get().DrawComboBox(this, dc, all, flags);
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    dc.SetBrush(wxBrush(window));
    dc.SetPen(wxPen(window));
    dc.DrawRectangle(wxRect(m_textArea).Deflate(1, 1));

    // The drop button: button size, centred vertically in its area.
    wxRect button(m_btnArea.x + m_btnSpacingX,
                  m_btnArea.y + (m_btnArea.height - m_btnSize.y) / 2, m_btnSize.x, m_btnSize.y);
    // Applies when a negative spacing makes the area narrower than the button. With width 17 and
    // spacing -2 the area is 13 wide and the button would end 2 pixels past it; it is moved left
    // until both right edges meet.
    if (button.GetRight() > m_btnArea.GetRight())
        button.x = m_btnArea.GetRight() - button.width + 1;
    int btnFlags = m_btnState;
    if (!IsEnabled())
        btnFlags |= wxCONTROL_DISABLED;
    wxRendererNative::Get().DrawComboBoxDropButton(this, dc, button, btnFlags);
}

// Opens the popup below the combo, or above it when the space below is too small. Does nothing
// when the combo is disabled or has no popup interface. The list window is built on the first call
// and reused by later ones.
void CQSComboControlBase::ShowPopup()
{
    if (!IsEnabled() || m_popupInterface == nullptr)
        return;
    SetFocus();

    wxWindow *parent = GetParent();
    const wxPoint screen = parent != nullptr ? parent->ClientToScreen(GetPosition())
                                             : GetScreenPosition();
    const wxSize size = GetSize();
    const int screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    // Example: on a screen 1080 high, a combo at y 900 with height 24 has 156 pixels below and 900
    // above, so the popup may be up to 900 high. A popup of 300 does not fit below and is placed
    // at y 600.
    const int spaceBelow = screenHeight - screen.y - size.y;
    const int maxHeightPopup = std::max(spaceBelow, screen.y);

    int widthPopup = size.x + m_extLeft + m_extRight;
    widthPopup = std::max(widthPopup, m_widthMinPopup);

    // Tab traversal of the parent is switched off while the popup is open. The flag records that
    // it was on, so that closing the popup does not add the style to a parent that never had it.
    if (parent != nullptr && parent->HasFlag(wxTAB_TRAVERSAL)) {
        parent->SetWindowStyleFlag(parent->GetWindowStyleFlag() & ~wxTAB_TRAVERSAL);
        m_tabTraversalSuspended = true;
    }

    // The order is fixed: the popup window is the parent of the list, and the extra handler can be
    // pushed only once the list window exists. SetCreated comes last; from then on the list also
    // updates its window when items change.
    if (!m_popupInterface->IsCreated()) {
        m_winPopup = new CQSComboPopupWindow(this);
        m_popupInterface->Create(m_winPopup);
        m_popupControl = m_popupInterface->GetControl();
        m_popupExtraHandler = new CQSComboPopupEventHandler(this);
        m_popupControl->PushEventHandler(m_popupExtraHandler);
        m_popupInterface->SetCreated();
    }

    const wxSize adjusted = m_popupInterface->GetAdjustedSize(
        widthPopup, m_heightPopup <= 0 ? DefaultPopupHeight : m_heightPopup, maxHeightPopup);
    // The list gets its size before OnPopup, because OnPopup scrolls the current value into view
    // and that depends on the visible height.
    m_popupControl->SetSize(0, 0, adjusted.x, adjusted.y);
    m_popupInterface->OnPopup();

    const int popupX = screen.x - m_extLeft;
    const int popupY = spaceBelow < adjusted.y ? screen.y - adjusted.y : screen.y + size.y;
    m_winPopup->SetSize(popupX, popupY, adjusted.x, adjusted.y);
    m_popupExtraHandler->OnPopup();

    Refresh();
    // Set before Popup(), so that events arriving while the window appears are already treated as
    // those of an open popup.
    m_popupShown = true;
    m_winPopup->Popup(m_popupControl);
}

void CQSComboControlBase::HidePopup()
{
    if (!m_popupShown || m_winPopup == nullptr)
        return;
    // Dismiss() hides the window without calling OnDismiss, so the bookkeeping is called here.
    // When wxWidgets closes the popup after a click elsewhere, the same bookkeeping is reached
    // through CQSComboPopupWindow::OnDismiss.
    m_winPopup->Dismiss();
    OnPopupDismissed();
}

// The common end of both ways to close the popup. It clears the shown flag first, so a HidePopup
// called from the steps below returns at once.
void CQSComboControlBase::OnPopupDismissed()
{
    m_popupShown = false;
    if (m_popupInterface != nullptr)
        m_popupInterface->OnDismiss();
    if (m_popupExtraHandler != nullptr)
        m_popupExtraHandler->ForgetBeenInside();
    // The click that closes the popup can also arrive at the combo as a button press and would
    // open it again. With the popup closed at 1000 ms, a press at 1100 is ignored and one at 1150
    // is accepted.
    m_timeCanAcceptClick = Now() + ClickGuardMs;

    // With the pointer off the button the hover state goes too; over the button only the pressed
    // state is dropped, so the button stays drawn as hovered.
    const wxPoint pointer = ScreenToClient(wxGetMousePosition());
    if (!m_btnArea.Contains(pointer))
        m_btnState = 0;
    m_btnState &= ~wxCONTROL_PRESSED;

    if (m_tabTraversalSuspended && GetParent() != nullptr) {
        GetParent()->SetWindowStyleFlag(GetParent()->GetWindowStyleFlag() | wxTAB_TRAVERSAL);
        m_tabTraversalSuspended = false;
    }
    Refresh();
}

void CQSComboControlBase::OnButtonClick() { ShowPopup(); }

// Handles an open popup first, then the click guard, then the button, then the rest of the
// control. A read-only combo counts as button all over unless wxCC_SPECIAL_DCLICK is set, which
// keeps the text area apart so that a double click there can reach the popup interface.
void CQSComboControlBase::OnMouseEvent(wxMouseEvent &event)
{
    const wxPoint pt = event.GetPosition();
    const bool readOnly = HasFlag(wxCB_READONLY);
    const bool wholeIsButton = readOnly && !HasFlag(wxCC_SPECIAL_DCLICK);
    const bool onButton = wholeIsButton || m_btnArea.Contains(pt);

    if (m_popupShown) {
        if (event.LeftDown() || event.RightDown()) {
            HidePopup();
            return; // consumed
        }
        if (event.GetEventType() == wxEVT_MOUSEWHEEL && m_popupControl != nullptr) {
            // The wheel scrolls the open list although the pointer is over the combo. QueueEvent
            // takes ownership of the clone, so it must not be deleted here.
            wxMouseEvent *wheel = static_cast<wxMouseEvent *>(event.Clone());
            m_popupControl->GetEventHandler()->QueueEvent(wheel);
            return;
        }
    }
    if (event.LeftDown() && Now() < m_timeCanAcceptClick)
        return; // ignored: the popup has just closed

    if (onButton) {
        // The second press of a fast pair arrives as a double click, not as LeftDown. Where the
        // whole control is the button it counts as a press as well.
        if (event.LeftDown() || (event.LeftDClick() && wholeIsButton)) {
            m_btnState |= wxCONTROL_PRESSED;
            Refresh();
            if (!m_popupShown)
                OnButtonClick();
            return;
        }
        if (event.Moving() || event.Entering()) {
            if (!(m_btnState & wxCONTROL_CURRENT)) {
                m_btnState |= wxCONTROL_CURRENT;
                Refresh();
            }
        } else if (event.Leaving()) {
            if (m_btnState & wxCONTROL_CURRENT) {
                m_btnState &= ~wxCONTROL_CURRENT;
                if (!m_popupShown)
                    m_btnState &= ~wxCONTROL_PRESSED;
                Refresh();
            }
        }
        event.Skip();
        return;
    }

    // Leaving from outside the button area, for example when the pointer jumps out of the control,
    // still has to clear a hover state set earlier. The pressed look stays while the popup is
    // open.
    if (event.Leaving() && (m_btnState & wxCONTROL_CURRENT)) {
        m_btnState &= ~wxCONTROL_CURRENT;
        if (!m_popupShown)
            m_btnState &= ~wxCONTROL_PRESSED;
        Refresh();
    }
    if (readOnly) {
        if (HasFlag(wxCC_SPECIAL_DCLICK) && event.LeftDClick()) {
            if (m_popupInterface != nullptr)
                m_popupInterface->OnComboDoubleClick();
            return;
        }
        if (event.LeftDown() || event.LeftDClick()) {
            if (!m_popupShown)
                ShowPopup();
            return;
        }
    }
    event.Skip();
}

void CQSComboControlBase::OnKeyEvent(wxKeyEvent &event)
{
    // Sends each key to one of four places: Tab on a closed combo moves the focus, an open popup
    // gets the key, a closed combo lets the popup interface handle it, and what remains is skipped
    // to the default handling.
    const int keycode = event.GetKeyCode();
    if (keycode == WXK_TAB && !m_popupShown) {
        wxNavigationKeyEvent nav;
        nav.SetDirection(!event.ShiftDown());
        nav.SetWindowChange(false);
        nav.SetFromTab(true);
        nav.SetEventObject(this);
        // Posted rather than processed at once, so the focus moves after this key handler has
        // returned. Shift+Tab goes backwards.
        if (GetParent() != nullptr)
            GetParent()->GetEventHandler()->AddPendingEvent(nav);
        return;
    }
    if (m_popupShown) {
        if (m_popupControl != nullptr)
            m_popupControl->GetEventHandler()->AddPendingEvent(event);
        return;
    }
    // Left and Right are kept from the popup interface on an editable combo and take the default
    // path, where they can move a text cursor.
    if (m_popupInterface != nullptr &&
        (HasFlag(wxCB_READONLY) || (keycode != WXK_LEFT && keycode != WXK_RIGHT))) {
        // With wxCC_STD_BUTTON, Up and Down open the popup; without it they change the value of
        // the closed combo directly, through OnComboKeyEvent.
        if (HasFlag(wxCC_STD_BUTTON)) {
            if (keycode == WXK_UP || keycode == WXK_DOWN)
                ShowPopup();
            else
                event.Skip();
        } else {
            m_popupInterface->OnComboKeyEvent(event);
            Refresh();
        }
        return;
    }
    event.Skip();
}

void CQSComboControlBase::OnFocusEvent(wxFocusEvent &event)
{
    Refresh();
    event.Skip();
}

void CQSComboControlBase::OnTextEvent(wxCommandEvent &event)
{
    // Text events from a child window carry the child's id. With the combo's id in place, handlers
    // that the parent bound to the combo match them.
    event.SetId(GetId());
    event.Skip();
}

void CQSComboControlBase::OnSysColourChanged(wxSysColourChangedEvent &event)
{
    OnThemeChange();
    if (!m_textIndentSet)
        m_textIndent = 3;
    if (m_created) {
        // A made-up size event at the unchanged size runs OnSizeEvent, and so the area
        // calculation, through the normal event path. A text indent that was set explicitly is
        // kept; otherwise it returns to 3.
        wxSizeEvent size(GetSize(), GetId());
        size.SetEventObject(this);
        GetEventHandler()->ProcessEvent(size);
        Refresh();
    }
    event.Skip();
}

// ---------------------------------------------------------------------------
// CQSComboControl

wxIMPLEMENT_DYNAMIC_CLASS(CQSComboControl, CQSComboControlBase);

wxBEGIN_EVENT_TABLE(CQSComboControl, CQSComboControlBase)
    EVT_PAINT(CQSComboControl::OnPaintEvent)
wxEND_EVENT_TABLE()

CQSComboControl::CQSComboControl(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                 const wxSize &size, long style, const wxValidator &validator,
                                 const wxString &name)
{
    Create(parent, id, pos, size, style, validator, name);
}

bool CQSComboControl::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                             const wxSize &size, long style, const wxValidator &validator,
                             const wxString &name)
{
    if (!CQSComboControlBase::Create(parent, id, pos, size, style, validator, name))
        return false;
    // Tells wxWidgets that OnPaintEvent covers the whole client area, so the background is not
    // erased first and the control does not flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

// The base class passes 0 here. This class adds its own ButtonWidth to m_btnWidDefault, which
// SetButtonPosition sets.
void CQSComboControl::OnResize() { CalculateAreas(ButtonWidth); }

void CQSComboControl::OnThemeChange()
{
    SetOwnBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    SetOwnForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
}

// Draws the control and then the value into the shared bitmap, and copies the result to the screen
// in one step.
void CQSComboControl::OnPaintEvent(wxPaintEvent &)
{
    SetOwnBackgroundColour(*wxWHITE);
    const wxSize client = GetClientSize();
    std::unique_ptr<wxBitmap> &buffer = SharedBuffer();
    // The bitmap is replaced only when it is too small in either direction. A control 200 wide
    // makes one of 225, which also serves a control 220 wide. The minimum height of 1 avoids an
    // empty bitmap for a control without height.
    if (!buffer || buffer->GetWidth() < client.x || buffer->GetHeight() < client.y)
        buffer = std::make_unique<wxBitmap>(client.x + 25, std::max(client.y, 1));

    wxPaintDC paint(this);
    {
        wxMemoryDC dc(*buffer);
        DrawControl(dc);
        dc.SetFont(GetFont());
        if (m_popupInterface != nullptr) {
            // Keeps a long value from running over the drop button. The clipping ends with this
            // block, before the finished picture is copied.
            wxDCClipper clip(dc, m_textArea);
            m_popupInterface->PaintComboControl(dc, m_textArea);
        }
        paint.Blit(0, 0, client.x, client.y, &dc, 0, 0);
    }
}

// ---------------------------------------------------------------------------
// CQSOwnerDrawnComboBox

wxIMPLEMENT_DYNAMIC_CLASS(CQSOwnerDrawnComboBox, CQSComboControl);

CQSOwnerDrawnComboBox::CQSOwnerDrawnComboBox(wxWindow *parent, wxWindowID id,
                                             const wxPoint &pos, const wxSize &size,
                                             const wxArrayString &choices, long style,
                                             const wxValidator &validator, const wxString &name)
{
    Create(parent, id, pos, size, choices, style, validator, name);
}

bool CQSOwnerDrawnComboBox::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                   const wxSize &size, const wxArrayString &choices, long style,
                                   const wxValidator &validator, const wxString &name)
{
    // Item methods use m_listPopup without a check, so they may be called only after Create has
    // succeeded. The list is linked to the combo before the choices are appended, because each
    // insert needs the combo.
    if (!CQSComboControl::Create(parent, id, pos, size, style, validator, name))
        return false;
    m_listPopup = new CQSComboListPopup();
    SetPopupInterface(m_listPopup);
    for (const wxString &choice : choices)
        m_listPopup->Append(choice);
    return true;
}

// Changes the value without sending wxEVT_COMBOBOX; that event comes from a choice by mouse or
// key, in ChooseSelection.
void CQSOwnerDrawnComboBox::SetSelectionAndRefresh(int n)
{
    m_listPopup->SetSelection(n);
    Refresh();
}

unsigned int CQSOwnerDrawnComboBox::GetCount() const { return m_listPopup->GetCount(); }

wxString CQSOwnerDrawnComboBox::GetString(unsigned int n) const
{
    return m_listPopup->GetString(static_cast<int>(n));
}

void CQSOwnerDrawnComboBox::SetString(unsigned int n, const wxString &s)
{
    m_listPopup->SetString(static_cast<int>(n), s);
}

void CQSOwnerDrawnComboBox::SetSelection(int n) { SetSelectionAndRefresh(n); }

int CQSOwnerDrawnComboBox::GetSelection() const { return m_listPopup->GetValueIndex(); }

wxString CQSOwnerDrawnComboBox::GetValue() const { return m_listPopup->GetValueText(); }

int CQSOwnerDrawnComboBox::DoInsertItems(const wxArrayStringsAdapter &items, unsigned int pos,
                                         void **, wxClientDataType)
{
    // Answers the position of the last item inserted, or -1 for an empty list of items. The client
    // data arguments are ignored, as this control stores none.
    int last = -1;
    for (unsigned int i = 0; i < items.GetCount(); ++i) {
        m_listPopup->Insert(items[i], static_cast<int>(pos + i));
        last = static_cast<int>(pos + i);
    }
    Refresh();
    return last;
}

void CQSOwnerDrawnComboBox::DoSetItemClientData(unsigned int, void *) {}

void *CQSOwnerDrawnComboBox::DoGetItemClientData(unsigned int) const { return nullptr; }

void CQSOwnerDrawnComboBox::DoClear()
{
    m_listPopup->Clear();
    Refresh();
}

void CQSOwnerDrawnComboBox::DoDeleteOneItem(unsigned int pos)
{
    m_listPopup->Delete(pos);
    Refresh();
}

// ---------------------------------------------------------------------------
// CQSComboPopupWindow

wxBEGIN_EVENT_TABLE(CQSComboPopupWindow, wxPopupTransientWindow)
    EVT_KEY_DOWN(CQSComboPopupWindow::OnKeyEvent)
    EVT_KEY_UP(CQSComboPopupWindow::OnKeyEvent)
    EVT_MOUSE_EVENTS(CQSComboPopupWindow::OnMouseEvent)
wxEND_EVENT_TABLE()

CQSComboPopupWindow::CQSComboPopupWindow(CQSComboControlBase *parent)
    : wxPopupTransientWindow(parent, wxBORDER_NONE)
{
}

void CQSComboPopupWindow::OnDismiss()
{
    if (auto *combo = dynamic_cast<CQSComboControlBase *>(GetParent()))
        combo->OnPopupDismissed();
}

// Keys that land on the popup window itself are passed on to its first child, the list. They are
// posted, and the window does not handle them further.
void CQSComboPopupWindow::OnKeyEvent(wxKeyEvent &event)
{
    const wxWindowList &children = GetChildren();
    if (!children.empty())
        children.front()->GetEventHandler()->AddPendingEvent(event);
}

void CQSComboPopupWindow::OnMouseEvent(wxMouseEvent &event) { event.Skip(); }

// ---------------------------------------------------------------------------
// CQSComboPopupEventHandler

wxBEGIN_EVENT_TABLE(CQSComboPopupEventHandler, wxEvtHandler)
    EVT_MOUSE_EVENTS(CQSComboPopupEventHandler::OnMouseEvent)
wxEND_EVENT_TABLE()

void CQSComboPopupEventHandler::OnMouseEvent(wxMouseEvent &event)
{
    // Sorts mouse events by whether they fall inside the list. Events from outside can arrive
    // while the list holds the mouse capture; m_beenInside tells whether the pointer has reached
    // the list since the popup opened.
    wxWindow *popup = m_combo->GetPopupControl();
    if (popup == nullptr) {
        event.Skip();
        return;
    }
    const wxPoint pt = event.GetPosition();
    const wxSize size = popup->GetClientSize();
    const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < size.x && pt.y < size.y;
    if (inside) {
        m_beenInside = true;
        event.Skip();
        return;
    }
    const wxEventType type = event.GetEventType();
    // Dropped without Skip, so the list does not move its highlight or react to a press that
    // happened outside it.
    if (type == wxEVT_MOTION || type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN ||
        type == wxEVT_MIDDLE_DOWN) {
        return; // dropped
    }
    if (type == wxEVT_LEFT_UP && !m_beenInside) {
        // The release of the press that opened the popup: the combo's.
        m_beenInside = true;
        wxMouseEvent relayed(event);
        // The position goes through screen coordinates, from the list's system into the combo's.
        // As m_beenInside is now set, a second release outside is not relayed but reaches the
        // list, whose OnLeftUp closes the popup.
        relayed.SetPosition(m_combo->ScreenToClient(popup->ClientToScreen(pt)));
        relayed.SetEventObject(m_combo);
        m_combo->GetEventHandler()->AddPendingEvent(relayed);
        return;
    }
    event.Skip();
}

// ---------------------------------------------------------------------------
// CQSComboListPopup

wxBEGIN_EVENT_TABLE(CQSComboListPopup, wxVListBox)
    EVT_KEY_DOWN(CQSComboListPopup::OnKey)
    EVT_MOTION(CQSComboListPopup::OnMouseMove)
    EVT_LEFT_UP(CQSComboListPopup::OnLeftUp)
wxEND_EVENT_TABLE()

bool CQSComboListPopup::Create(wxWindow *parent)
{
    if (!wxVListBox::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxBORDER_SIMPLE | wxLB_SINGLE | wxWANTS_CHARS))
        return false;
    // Takes over what was collected before the window existed: the rows, the value and the widths,
    // measured anew from 0. The qualified SetSelection moves only the list box's selection; the
    // class's own version would also rewrite the value.
    SetFont(m_combo->GetFont());
    SetItemCount(m_strings.size());
    m_widestWidth = 0;
    for (int i = 0; i < static_cast<int>(m_strings.size()); ++i)
        CheckWidth(i);
    wxVListBox::SetSelection(m_value);
    return true;
}

void CQSComboListPopup::OnPopup()
{
    // Each opening starts afresh: the letter search begins at the top, the first mouse move counts
    // as a move, and a highlight left over from a cancelled popup returns to the value.
    m_lastRow = -1;
    m_lastMouse = wxDefaultPosition;
    m_highlight = m_value;
    wxVListBox::SetSelection(m_value);
    if (m_value >= 0)
        ScrollToRow(m_value);
}

// Fits the height to the rows within both limits. Five rows of 20 need 102 with the border and get
// it; forty need 802 and are cut to a preferred 300. One row stays visible even if the limits are
// smaller or the list is empty. The width leaves room for a vertical scroll bar.
wxSize CQSComboListPopup::GetAdjustedSize(int minWidth, int prefHeight, int maxHeight)
{
    int height = 0;
    for (size_t row = 0; row < m_strings.size(); ++row)
        height += OnMeasureItem(row);
    height += 2; // border
    height = std::min({height, prefHeight, maxHeight});
    height = std::max(height, OnMeasureItem(0) + 2);
    int width = std::max(minWidth, m_widestWidth + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X));
    return wxSize(width, height);
}

void CQSComboListPopup::PaintComboControl(wxDC &dc, const wxRect &rect)
{
    m_combo->PrepareBackground(dc, rect, 0);
    if (m_value < 0)
        return;
    const wxCoord height = dc.GetCharHeight();
    dc.DrawText(m_stringValue, rect.x + m_combo->GetTextIndent(),
                rect.y + (rect.height - height) / 2);
}

wxString CQSComboListPopup::GetString(int item) const
{
    if (item < 0 || item >= static_cast<int>(m_strings.size()))
        return wxString();
    return m_strings[item];
}

void CQSComboListPopup::SetString(int item, const wxString &str)
{
    if (item < 0 || item >= static_cast<int>(m_strings.size()))
        return;
    m_strings[item] = str;
    if (item == m_value)
        m_stringValue = str;
    RebuildMaps();
    CheckWidth(item);
    if (IsCreated())
        RefreshRow(item);
}

// Must run after each change to the strings, as keys and events rely on both maps. For the rows A,
// separator, B, rowToItem becomes 0, -1, 1 and itemToRow becomes 0, 2.
void CQSComboListPopup::RebuildMaps()
{
    wxArrayInt &rowToItem = m_combo->RowToItem();
    wxArrayInt &itemToRow = m_combo->ItemToRow();
    rowToItem.clear();
    itemToRow.clear();
    for (int row = 0; row < static_cast<int>(m_strings.size()); ++row) {
        if (IsSeparator(m_strings[row])) {
            rowToItem.push_back(-1);
        } else {
            rowToItem.push_back(static_cast<int>(itemToRow.size()));
            itemToRow.push_back(row);
        }
    }
}

int CQSComboListPopup::ItemWidth(int item) const
{
    const wxCoord hooked = m_combo->OnMeasureItemWidth(static_cast<size_t>(item));
    if (hooked >= 0)
        return hooked;
    // The popup's font once it exists (it takes the combo's), else the
    // combo's.
    const wxWindow *measurer = IsCreated() ? static_cast<const wxWindow *>(this) : m_combo;
    return measurer->GetTextExtent(m_strings[item]).x + 4;
}

void CQSComboListPopup::CheckWidth(int item)
{
    if (IsSeparator(m_strings[item]))
        return;
    // The width only grows here, so replacing a long text by a short one does not narrow the
    // popup.
    m_widestWidth = std::max(m_widestWidth, ItemWidth(item));
}

void CQSComboListPopup::Insert(const wxString &item, int pos)
{
    pos = std::clamp(pos, 0, static_cast<int>(m_strings.size()));
    // A read-only combo keeps its value on the same string: with value 2, an insert at 1 makes it
    // 3, and an insert at 3 leaves it. An editable combo takes the inserted item as its new value
    // instead.
    if (m_combo->HasFlag(wxCB_READONLY)) {
        if (m_value >= pos)
            ++m_value;
    } else {
        m_value = pos;
        m_stringValue = item;
    }
    m_strings.Insert(item, static_cast<size_t>(pos));
    RebuildMaps();
    if (IsCreated())
        SetItemCount(m_strings.size());
    CheckWidth(pos);
    m_highlight = m_value;
    if (IsCreated())
        wxVListBox::SetSelection(m_value);
}

int CQSComboListPopup::Append(const wxString &item)
{
    const int pos = static_cast<int>(m_strings.size());
    Insert(item, pos);
    return pos;
}

void CQSComboListPopup::Clear()
{
    m_strings.Clear();
    m_value = -1;
    m_highlight = -1;
    m_stringValue.clear();
    RebuildMaps();
    if (IsCreated()) {
        SetItemCount(0);
        m_widestWidth = 0;
    }
}

void CQSComboListPopup::Delete(unsigned int item)
{
    if (item >= m_strings.size())
        return;
    const int removed = static_cast<int>(item);
    m_strings.RemoveAt(item);
    // Deleting a row above the value shifts the value up by one, so it stays on the same string.
    // Deleting the value's own row leaves no value and an empty text.
    if (m_value > removed) {
        --m_value;
    } else if (m_value == removed) {
        m_value = -1;
        m_stringValue.clear();
    }
    RebuildMaps();
    m_highlight = m_value;
    if (IsCreated()) {
        SetItemCount(m_strings.size());
        wxVListBox::SetSelection(m_value);
    }
}

void CQSComboListPopup::SetSelection(int n)
{
    // -1 means no value, and any number out of range is treated the same way.
    if (n < -1 || n >= static_cast<int>(m_strings.size()))
        n = -1;
    m_value = n;
    m_stringValue = n >= 0 ? m_strings[n] : wxString();
    m_highlight = n;
    if (IsCreated())
        wxVListBox::SetSelection(n);
}

void CQSComboListPopup::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const
{
    if (n >= m_strings.size())
        return;
    const wxString &text = m_strings[n];
    if (IsSeparator(text)) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)));
        const int y = rect.y + rect.height / 2;
        dc.DrawLine(rect.x + 2, y, rect.GetRight() - 2, y);
        return;
    }
    dc.DrawText(text, rect.x + 2, rect.y + (rect.height - dc.GetCharHeight()) / 2);
}

void CQSComboListPopup::OnDrawBackground(wxDC &dc, const wxRect &rect, size_t n) const
{
    int flags = wxCONTROL_ISSUBMENU;
    if (static_cast<int>(n) == m_highlight)
        flags |= wxCONTROL_SELECTED;
    // Fills the highlighted row and sets the text colour that OnDrawItem then uses, so the
    // background has to be drawn before the text.
    m_combo->PrepareBackground(dc, rect, flags);
    if (!(flags & wxCONTROL_SELECTED)) {
        // Rows on the list's own background.
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    }
}

wxCoord CQSComboListPopup::OnMeasureItem(size_t n) const
{
    const wxCoord hooked = m_combo->OnMeasureItem(n);
    if (hooked >= 0)
        return hooked;
    return m_combo->GetCharHeight() + 4;
}

void CQSComboListPopup::HighlightRow(int row)
{
    if (row < 0 || row >= static_cast<int>(m_strings.size()))
        return;
    // m_lastRow is where the next letter search continues. Moves by arrow key or mouse set it too,
    // so typing a letter goes on from the row last highlighted.
    m_lastRow = row;
    m_highlight = row;
    if (IsCreated()) {
        wxVListBox::SetSelection(row);
        ScrollToRow(row);
    }
}

// Moves the highlight for arrows, letters and digits, and answers whether the key was one of them.
// True does not mean that the highlight moved: Down on the last item or a letter without a match
// is also used up. The value itself is left to the callers.
bool CQSComboListPopup::HandleKey(int keycode)
{
    const wxArrayInt &rowToItem = m_combo->RowToItem();
    const wxArrayInt &itemToRow = m_combo->ItemToRow();
    const int current = m_highlight;
    const int items = static_cast<int>(itemToRow.size());

    if (keycode == WXK_UP || keycode == WXK_DOWN) {
        if (items == 0)
            return true;
        int target = -1;
        if (current < 0) {
            target = keycode == WXK_UP ? itemToRow[items - 1] : itemToRow[0];
        } else {
            // The item number of the current row; a separator row counts as
            // lying between its neighbours.
            int item = rowToItem[current];
            // For the rows A, separator, B with the separator highlighted, above is 0. Down takes
            // item 0 + 1 and lands on B in row 2; Up starts from item 1 and lands on A. A
            // separator in the first row gives above -1, so Down reaches item 0.
            if (item < 0) {
                int above = -1;
                for (int row = current - 1; row >= 0 && above < 0; --row)
                    above = rowToItem[row];
                item = keycode == WXK_UP ? above + 1 : above;
            }
            const int next = keycode == WXK_UP ? item - 1 : item + 1;
            if (next < 0 || next >= items)
                return true; // first / last item: nothing
            target = itemToRow[next];
        }
        HighlightRow(target);
        return true;
    }

    const bool letter = (keycode >= 'A' && keycode <= 'Z') || (keycode >= 'a' && keycode <= 'z');
    const bool digit = keycode >= '0' && keycode <= '9';
    if (letter || digit) {
        const wxChar wanted = wxToupper(static_cast<wxChar>(keycode));
        int first = -1;
        int after = -1;
        // Looks for rows starting with the typed character, ignoring case, and wraps around. With
        // matches in rows 1, 4 and 6, repeated typing goes 1, 4, 6 and back to 1.
        for (int row = 0; row < static_cast<int>(m_strings.size()); ++row) {
            const wxString &text = m_strings[row];
            if (text.empty() || wxToupper(text[0]) != wanted)
                continue;
            if (first < 0)
                first = row;
            if (row > m_lastRow && after < 0)
                after = row;
        }
        const int target = after >= 0 ? after : first;
        if (target >= 0)
            HighlightRow(target);
        return true;
    }
    return false;
}

void CQSComboListPopup::OnComboKeyEvent(wxKeyEvent &event)
{
    // On the closed control the keys move the value itself.
    m_highlight = m_value;
    if (!HandleKey(event.GetKeyCode())) {
        event.Skip();
        return;
    }
    // No event is sent when the key left the value where it was, such as Up on the first item.
    if (m_highlight != m_value)
        ChooseSelection();
}

void CQSComboListPopup::OnKey(wxKeyEvent &event)
{
    const int keycode = event.GetKeyCode();
    if (keycode == WXK_RETURN || keycode == WXK_NUMPAD_ENTER) {
        // Enter sends the event even if the highlighted row already is the value. Escape closes
        // the popup and leaves the value alone.
        ChooseSelection();
        return;
    }
    if (keycode == WXK_ESCAPE) {
        m_combo->HidePopup();
        return;
    }
    if (!HandleKey(keycode))
        event.Skip();
}

void CQSComboListPopup::OnMouseMove(wxMouseEvent &event)
{
    const wxPoint pt = event.GetPosition();
    // A motion event at an unchanged position is not a move. Without this test, a resting pointer
    // could take the highlight back from a row reached by key.
    if (pt != m_lastMouse) {
        m_lastMouse = pt;
        const int row = VirtualHitTest(pt.y);
        if (row != wxNOT_FOUND)
            HighlightRow(row);
    }
    event.Skip();
}

void CQSComboListPopup::OnLeftUp(wxMouseEvent &event)
{
    const int row = VirtualHitTest(event.GetPosition().y);
    // A release below the last row or outside the list closes the popup without a choice.
    if (row != wxNOT_FOUND && wxRect(wxPoint(0, 0), GetClientSize()).Contains(event.GetPosition())) {
        HighlightRow(row);
        ChooseSelection();
    } else {
        m_combo->HidePopup();
    }
}

// Makes the highlighted row the value. The value is stored before the event is sent, so a handler
// reads the new one, and the popup closes only after the handlers have run.
void CQSComboListPopup::ChooseSelection()
{
    const int row = m_highlight;
    m_value = row;
    m_stringValue = (row >= 0 && row < static_cast<int>(m_strings.size())) ? m_strings[row]
                                                                            : wxString();
    const wxArrayInt &rowToItem = m_combo->RowToItem();
    const int item =
        (row >= 0 && row < static_cast<int>(rowToItem.size())) ? rowToItem[row] : -1;

    wxCommandEvent event(wxEVT_COMBOBOX, m_combo->GetId());
    event.SetEventObject(m_combo);
    // The event carries the item number, not the row: choosing B from A, separator, B sets m_value
    // to 2 and sends 1. A separator row or no row sends -1.
    event.SetInt(item);
    m_combo->GetEventHandler()->ProcessEvent(event);
    m_combo->HidePopup();
    m_combo->Refresh();
}

} // namespace commonui
