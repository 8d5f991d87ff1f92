/*
 * Shows texts that behave as links and turns clicks into an opened target or a posted button
 * event. Mouse events first reach DispatchMouse, which tracks in m_hovering whether the pointer is
 * over the link and drops repeated enters and leaves; the virtual OnMouseEvent of the actual class
 * then sets colour and cursor and acts on a click. Motion over the parent supplies a leave that
 * the toolkit did not send. One opener, shared by the whole process, decides how KVTLinkText opens
 * its target.
 */
#include "common-ui/linktext.h"

#include <wx/utils.h>

namespace commonui {

namespace {

bool IsWebAddress(const wxString &target)
{
    const wxString lower = target.Lower();
    return lower.Contains("://") || lower.StartsWith("www.") || lower.StartsWith("mailto:");
}

void OpenWithDesktop(const wxString &target)
{
    // Both start the handler without waiting; failures are not reported.
    if (IsWebAddress(target))
        wxLaunchDefaultBrowser(target);
    else
        wxLaunchDefaultApplication(target);
}

// One opener for all links, made at the first call and returned by reference so that SetOpener can
// assign it. While it is empty, clicks go to OpenWithDesktop.
KVTLinkText::Opener &CurrentOpener()
{
    static KVTLinkText::Opener opener;
    return opener;
}

} // namespace

KVTLinkText::KVTLinkText(wxWindow *parent, wxWindowID id, const wxString &label, const wxString &target,
                         const wxPoint &pos, const wxSize &size, long style, const wxString &name)
    : wxStaticText(parent, id, label, pos, size, style, name), m_target(target.empty() ? label : target)
{
    SetForegroundColour(*wxBLUE);
    wxFont font = GetFont();
    font.SetUnderlined(true);
    SetFont(font);
    m_savedCursor = GetCursor();
    SetToolTip(m_target);

    // Bound to DispatchMouse and not to OnMouseEvent, so that repeated enter and leave events are
    // filtered before a derived class sees them.
    for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
                            wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
                            wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW, wxEVT_MOUSEWHEEL})
        Bind(type, &KVTLinkText::DispatchMouse, this);
    if (parent != nullptr) {
        parent->Bind(wxEVT_MOTION, &KVTLinkText::OnParentMouse, this);
        parent->Bind(wxEVT_LEAVE_WINDOW, &KVTLinkText::OnParentMouse, this);
    }
    Bind(wxEVT_ACTIVATE, &KVTLinkText::OnActivate, this);
    Bind(wxEVT_ACTIVATE_APP, &KVTLinkText::OnActivate, this);
}

KVTLinkText::~KVTLinkText()
{
    // The parent's handlers point at this link, so they are taken off while it still exists.
    if (wxWindow *parent = GetParent()) {
        parent->Unbind(wxEVT_MOTION, &KVTLinkText::OnParentMouse, this);
        parent->Unbind(wxEVT_LEAVE_WINDOW, &KVTLinkText::OnParentMouse, this);
    }
}

void KVTLinkText::SendHover(bool entering, const wxPoint &pos)
{
    // Set here because the made event goes straight to OnMouseEvent and passes DispatchMouse by.
    m_hovering = entering;
    wxMouseEvent hover(entering ? wxEVT_ENTER_WINDOW : wxEVT_LEAVE_WINDOW);
    hover.SetEventObject(this);
    hover.SetId(GetId());
    hover.SetPosition(pos);
    OnMouseEvent(hover);
}

void KVTLinkText::DispatchMouse(wxMouseEvent &event)
{
    if (event.Entering()) {
        // A second enter would make OnMouseEvent save the hand as the cursor to restore, and the
        // hand would then stay after the leave.
        if (m_hovering) {
            event.Skip();
            return;
        }
        m_hovering = true;
    } else if (event.Leaving()) {
        if (!m_hovering) {
            event.Skip();
            return;
        }
        m_hovering = false;
    } else if (!m_hovering && event.Moving() && GetClientRect().Contains(event.GetPosition())) {
        // Motion inside the link without an enter before it: the enter is made first, then the
        // motion itself is passed on below.
        SendHover(true, event.GetPosition());
    }
    OnMouseEvent(event);
}

void KVTLinkText::OnParentMouse(wxMouseEvent &event)
{
    event.Skip();
    if (!m_hovering)
        return;
    // GetRect and this event's position are both in the parent's client coordinates; the made
    // event needs the link's own, hence the way through the screen.
    if (event.Leaving() || !GetRect().Contains(event.GetPosition()))
        SendHover(false, ScreenToClient(GetParent()->ClientToScreen(event.GetPosition())));
}

KVTLinkText::Opener KVTLinkText::SetOpener(Opener opener)
{
    Opener previous = CurrentOpener();
    CurrentOpener() = std::move(opener);
    return previous;
}

void KVTLinkText::OnMouseEvent(wxMouseEvent &event)
{
    if (event.LeftUp()) {
        SetForegroundColour(*wxBLUE);
        SetCursor(m_savedCursor);
        if (CurrentOpener())
            CurrentOpener()(m_target);
        else
            OpenWithDesktop(m_target);
    } else if (event.Entering()) {
        SetForegroundColour(*wxRED);
        m_savedCursor = GetCursor();
        SetCursor(wxCursor(wxCURSOR_HAND));
        Refresh();
    } else if (event.Leaving()) {
        SetCursor(m_savedCursor);
        SetForegroundColour(*wxBLUE);
        Refresh();
    }
    event.Skip();
}

void KVTLinkText::OnActivate(wxActivateEvent &event)
{
    if (!event.GetActive()) {
        SetForegroundColour(*wxBLUE);
        SetCursor(m_savedCursor);
    }
    Refresh();
    event.Skip();
}

HyperLink::HyperLink(wxWindow *parent, wxWindowID id, const wxString &label, int payload, int eventId)
    : KVTLinkText(parent, id, label, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText"),
      m_owner(parent), m_payload(payload), m_eventId(eventId)
{
    m_savedCursor = GetCursor();
}

HyperLink::~HyperLink() = default;

void HyperLink::PostClick()
{
    wxWindow *target = m_owner != nullptr ? m_owner->GetParent() : nullptr;
    if (target == nullptr)
        return;
    wxCommandEvent click(wxEVT_COMMAND_BUTTON_CLICKED, m_eventId);
    click.SetInt(m_payload);
    // Queued rather than handled at once, so the receiver runs after this mouse event is finished.
    // The queue holds a clone, so the local `click` may go out of scope.
    target->GetEventHandler()->AddPendingEvent(click);
}

void HyperLink::OnMouseEvent(wxMouseEvent &event)
{
    if (event.LeftUp()) {
        SetForegroundColour(*wxBLUE);
        SetCursor(m_savedCursor);
        PostClick();
    } else if (event.Entering()) {
        SetForegroundColour(*wxRED);
        m_savedCursor = GetCursor();
        SetCursor(wxCursor(wxCURSOR_HAND));
    } else if (event.Leaving()) {
        SetCursor(m_savedCursor);
        SetForegroundColour(*wxBLUE);
    }
    Refresh();
    event.Skip();
}

HyperLink_Norvane::HyperLink_Norvane(wxWindow *parent, wxWindowID id, const wxString &label, int payload,
                                     int eventId)
    : HyperLink(parent, id, label, payload, eventId)
{
}

HyperLink_Norvane::~HyperLink_Norvane() = default;

// None of the branches sets the colour back to blue, so the red of a click outlasts the leave.
void HyperLink_Norvane::OnMouseEvent(wxMouseEvent &event)
{
    if (event.LeftUp()) {
        SetForegroundColour(*wxRED);
        SetCursor(m_savedCursor);
        PostClick();
    } else if (event.Entering()) {
        m_savedCursor = GetCursor();
        SetCursor(wxCursor(wxCURSOR_HAND));
    } else if (event.Leaving()) {
        SetCursor(m_savedCursor);
    }
    Refresh();
    event.Skip();
}

} // namespace commonui
