// DeviceLinkApplySettings: the second page of the device-link workflow.
// The user sets the rendering intent from the source profile, the
// rendering intent into the output profiles and black point compensation
// with its mode; the page keeps the session's intents and option bits in
// step with what it shows.
#pragma once

#include "norvane/wizard/rurirezupage.h"

class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxPanel;
class wxRadioButton;
class wxStaticText;

namespace norvane {

class CMatchSession;

enum
{
    ID_DEVICELINK_INTENT = 2000,
    ID_DEVICELINK_COMPENSATION = 2001,
    ID_DEVICELINK_MODE = 2002,
};

// Option bits of the device links.
enum
{
    DEVICELINK_BLACK_POINT_COMPENSATION = 0x1,
    DEVICELINK_COMPENSATION_ALWAYS = 0x20,
};

class DeviceLinkApplySettings : public RurirezuPage
{
public:
    DeviceLinkApplySettings(RurirezuWizard *wizard, int pageId = 11, int navigationIndex = 3);

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // The rendering-intent code (0 perceptual, 1 relative colorimetric, 2
    // saturation, 3 absolute colorimetric) of the choice's selected item;
    // 1 without a selection.
    int IntentCodeFromChoice(const wxChoice *choice) const;
    // The option bits the controls show.
    int GetOptionBits() const;

    wxChoice *GetSourceChoice() const { return m_sourceChoice; }
    wxChoice *GetOutputChoice() const { return m_outputChoice; }
    wxCheckBox *GetCompensationBox() const { return m_compensationBox; }
    wxRadioButton *GetAutoButton() const { return m_autoButton; }
    wxRadioButton *GetAlwaysButton() const { return m_alwaysButton; }

private:
    void OnOptionCheck(wxCommandEvent &event);
    void OnIntentChoice(wxCommandEvent &event);
    void UpdateCompensationControls();
    // Stores the codes of both selected intents in the session.
    void StoreIntents();

    CMatchSession *m_session = nullptr;
    wxPanel *m_panel = nullptr;
    wxBoxSizer *m_pageSizer = nullptr;
    wxChoice *m_sourceChoice = nullptr;
    wxChoice *m_outputChoice = nullptr;
    wxCheckBox *m_compensationBox = nullptr;
    wxRadioButton *m_autoButton = nullptr;
    wxRadioButton *m_alwaysButton = nullptr;
    wxBoxSizer *m_bottomSizer = nullptr;
    wxStaticText *m_sourceLabel = nullptr;
    wxStaticText *m_outputLabel = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
