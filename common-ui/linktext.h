// Static texts that look and act like links: blue and underlined, red with a
// hand cursor while the mouse is over them.
#pragma once

#include <functional>

#include <wx/cursor.h>
#include <wx/stattext.h>

namespace commonui {

// A click opens the target (a file, folder or web address) with the
// desktop's default handler.
class KVTLinkText : public wxStaticText
{
public:
    // An empty `target` means the label. The tooltip shows the target.
    KVTLinkText(wxWindow *parent, wxWindowID id, const wxString &label, const wxString &target = wxString(),
                const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize, long style = 0,
                const wxString &name = wxStaticTextNameStr);
    ~KVTLinkText() override;

    const wxString &GetTarget() const { return m_target; }

    // How a target is opened: by default web addresses with
    // wxLaunchDefaultBrowser and everything else with
    // wxLaunchDefaultApplication, not waited for, the target as one
    // argument. Tests install their own; an empty opener restores the
    // default. Answers the opener it replaces.
    using Opener = std::function<void(const wxString &target)>;
    static Opener SetOpener(Opener opener);

protected:
    // Every mouse event of the link comes here; a derived class replaces the
    // handling entirely.
    virtual void OnMouseEvent(wxMouseEvent &event);
    void OnActivate(wxActivateEvent &event);

    wxCursor m_savedCursor;
    wxString m_target;

private:
    void DispatchMouse(wxMouseEvent &event);
    void OnParentMouse(wxMouseEvent &event);
    void SendHover(bool entering, const wxPoint &pos);

    // Whether the pointer is over the link. Toolkits that give static texts
    // no window of their own send no enter and leave events for them: the
    // link then makes them from the motion over itself and over its parent.
    bool m_hovering = false;
};

// A click posts a button-click command event (its id and integer chosen at
// construction) to the parent of the link's own parent, so that a page
// handles a link placed on one of its panels like a button.
class HyperLink : public KVTLinkText
{
public:
    HyperLink(wxWindow *parent, wxWindowID id, const wxString &label, int payload, int eventId);
    ~HyperLink() override;

protected:
    void OnMouseEvent(wxMouseEvent &event) override;
    void PostClick();

    wxWindow *m_owner;
    int m_payload;
    int m_eventId;
};

// As HyperLink, but hovering leaves the colour alone and a click turns the
// link red for good.
class HyperLink_Norvane : public HyperLink
{
public:
    HyperLink_Norvane(wxWindow *parent, wxWindowID id, const wxString &label, int payload, int eventId);
    ~HyperLink_Norvane() override;

protected:
    void OnMouseEvent(wxMouseEvent &event) override;
};

} // namespace commonui
