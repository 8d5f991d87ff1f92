// CalibrationSetupPage: the matching wizard's page (id 1, step 1) on which
// the user names the session and chooses up to five printers, each on its
// own print server. Adding a printer finds a server through the discovery
// dialog, connects it through the server session manager and the server
// client, downloads its PPD and checks its model and server software.
// Leaving forward checks the name and hands the name and the printers to
// the session; leaving backward forgets the printers and logs them out.
// In workflow 3 (updating a common calibration) the session's printers are
// reconnected, and a printer whose server does not answer gets an "Update"
// link through which the same server is picked again.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "norvane/wizard/rurirezupage.h"

class wxBoxSizer;
class wxButton;
class wxPanel;
class wxTextCtrl;
class IDiscovery;
struct CStringPair;
namespace commonui {
class HyperLink_Norvane;
}

namespace norvane {

class BottomBorder;
class HalvoSeverList;

// Ids of the page's controls.
enum
{
    ID_SETUP_PRINTER_LIST = 3333,
    ID_SETUP_ADD_PRINTER = 3334,
    ID_SETUP_REMOVE_PRINTER = 3335,
    ID_SETUP_SLOT_LINK_1 = 3339, // links 2 to 5 follow
};

class CalibrationSetupPage : public RurirezuPage
{
public:
    static constexpr int kMaxPrinters = 5;
    static constexpr int kMaxNameLength = 32;
    // Answer of ChooseServer when the user chose a server.
    static constexpr int kServerChosen = 100;

    CalibrationSetupPage(RurirezuWizard *wizard, int pageId = 1, int navigationIndex = 1);
    ~CalibrationSetupPage() override;

    void CreateControls() override;
    bool OnEnterPage(bool forward) override;
    bool OnLeavePage(bool forward) override;

    // Shows the discovery dialog; kServerChosen when the user chose a
    // server (`server` then holds its address and display name).
    int ChooseServer(CStringPair &server);
    // Reconnects the printer at list position `position` (workflow 3).
    void ReconnectPrinter(const wxString &address, const wxString &displayName, int position);
    // Empties the list and reconnects the session's printers (workflow 3).
    void LoadSessionPrinters();

    // The first free "Session <n>" below the sessions folder.
    static wxString MakeDefaultSessionName();

    // The discovery interface the dialog comes from: the session-management
    // library's by default; tests may give their own (null: the default).
    static void SetDiscovery(IDiscovery *discovery);

    // Read access for the wizard and tests.
    const wxArrayString &GetServerNames() const { return m_serverNames; }
    const wxArrayString &GetPrinterIds() const { return m_printerIds; }
    const wxArrayString &GetPrinterNames() const { return m_printerNames; }
    const wxString &GetReferenceManufacturer() const { return m_referenceManufacturer; }
    const wxString &GetReferenceModel() const { return m_referenceModel; }
    wxTextCtrl *GetNameText() const { return m_nameText; }
    wxButton *GetAddButton() const { return m_addButton; }
    wxButton *GetRemoveButton() const { return m_removeButton; }
    HalvoSeverList *GetPrinterList() const { return m_printerList; }
    commonui::HyperLink_Norvane *GetSlotLink(int position) const;
    wxPanel *GetPanel() const { return m_panel; }
    BottomBorder *GetBottomBorder() const { return m_bottomBorder; }

private:
    void OnSearchPrinters(wxCommandEvent &event);
    void OnRemovePrinter(wxCommandEvent &event);
    void OnPrinterListSelected(wxCommandEvent &event);
    void OnPrinterSlot(wxCommandEvent &event);

    // One run of "+": false when the discovery dialog is to be shown again.
    bool TryAddPrinter();
    // The button states after a change of the list.
    void UpdateButtons();
    // Next in workflow 3: off while any slot link is enabled.
    void UpdateNextForSlots();
    // Forgets the printer of `displayName` on `address`: logs the server
    // client out and removes its added-printer record.
    void DropPrinter(const wxString &address, const wxString &displayName);
    // Session-manager connection, PPD download and printer record; true when
    // all three succeeded.
    bool ConnectManagerAndRecord(const wxString &address, const wxString &displayName);
    // Empties the list, the arrays and the reference texts, logging out
    // every listed printer and removing its record.
    void ForgetAllPrinters();
    // Workflow 0: the checks of the name against the servers' calibration
    // sets and the sessions folder; false (after a message) keeps the page.
    // The folder of this run's own session (m_ownSessionName) passes: the
    // session goes on in it.
    bool CheckNameAgainstServers(const wxString &name);
    bool CheckNameAgainstFolders(const wxString &name);
    // Workflows 0 and 3: the session's folder (or, while it is missing, the
    // nearest folder above it) must take new files; false (after a message
    // naming the folder and the reason) keeps the page.
    bool CheckSessionFolderWritable(const wxString &name);
    int WorkflowMode() const;

    wxBoxSizer *m_topSizer = nullptr;
    wxBoxSizer *m_nameSizer = nullptr;
    wxPanel *m_panel = nullptr;
    wxBoxSizer *m_bottomSizer = nullptr;
    wxTextCtrl *m_nameText = nullptr;
    wxButton *m_addButton = nullptr;
    wxButton *m_removeButton = nullptr;
    HalvoSeverList *m_printerList = nullptr;
    wxArrayString m_serverNames;
    wxArrayString m_printerIds;
    wxArrayString m_printerNames;
    wxString m_referenceManufacturer;
    wxString m_referenceModel;
    // Workflow 0: the session name this page last let go forward, whose
    // folder did not exist then: whatever folder it has now, the later
    // pages of this run made it. Emptied when the page is left backward.
    wxString m_ownSessionName;
    BottomBorder *m_bottomBorder = nullptr;
    commonui::HyperLink_Norvane *m_slotLinks[kMaxPrinters] = {};

    wxDECLARE_EVENT_TABLE();
};

// The local address replacement: "127.0.0.1" becomes the part after the
// first "/" of what the server client reports for this computer (empty
// when it is not a print server); other addresses are kept.
wxString ReplaceLoopbackAddress(const wxString &address);

} // namespace norvane
