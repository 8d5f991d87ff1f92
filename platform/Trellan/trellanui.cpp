// The server discovery of libTrellanUI.so: a modal dialog listing the print
// servers of the simulation root, or the answer scripted in the control
// file.
#include <unistd.h>

#include <limits.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Trellan/trellan.h"
#include "platform/Trellan/trellancontrol.h"

// Defined in this library rather than beside the other interfaces, so IDiscovery's vtable is
// emitted where it is implemented.
IDiscovery::~IDiscovery() = default;

namespace {

std::string HostName()
{
    // The buffer is zeroed and its last byte is withheld from the call, so the text stays
    // terminated even if a long name is cut without a terminator.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

// A server as the dialog lists it: its address and display name (its
// first pretty device name, else its first device, else its address).
CStringPair ListedServer(const std::string &address)
{
    // The address serves as both texts at first, so a server whose state cannot be read is still
    // listed. An empty first pretty name counts as missing and the first device is tried next.
    CStringPair server{address, address};
    if (const auto state = ambrel::ReadServer(address)) {
        if (!state->prettyDevices.empty() && !state->prettyDevices.front().empty())
            server.second = state->prettyDevices.front();
        else if (!state->devices.empty() && !state->devices.front().empty())
            server.second = state->devices.front();
    }
    return server;
}

// Rows of the list box and elements of m_servers correspond by index, so the list must stay
// unsorted and both must change together.
class DiscoveryDialog final : public wxDialog
{
public:
    DiscoveryDialog(wxWindow *parent, std::vector<CStringPair> servers)
        : wxDialog(parent, wxID_ANY, "Find Print Servers"), m_servers(std::move(servers))
    {
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, "Select a print server:"), 0,
                   wxALL, 8);
        m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(360, 200));
        m_list->SetName("servers");
        for (const CStringPair &server : m_servers)
            m_list->Append(wxString::FromUTF8(server.second) + " (" +
                           wxString::FromUTF8(server.first) + ")");
        sizer->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
        sizer->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(sizer);
        // The first server is preselected so that OK works at once. Selecting from code sends no
        // event, hence the direct UpdateOk call, which has to follow the creation of the buttons
        // because it looks OK up by its id.
        if (!m_servers.empty())
            m_list->SetSelection(0);
        UpdateOk();
        m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent &) { UpdateOk(); });
        m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent &) {
            // A double click may arrive with no row selected, and then the dialog must stay open.
            if (m_list->GetSelection() != wxNOT_FOUND)
                EndModal(wxID_OK);
        });
    }

    // The chosen server; valid after wxID_OK.
    CStringPair Chosen() const
    {
        // Reads the live control, so it must be called while the dialog object still exists;
        // ending the modal loop does not destroy it. Without a selection both texts are empty.
        const int index = m_list->GetSelection();
        return index == wxNOT_FOUND ? CStringPair() : m_servers[static_cast<size_t>(index)];
    }

private:
    // Keeps OK disabled while nothing is selected, as with an empty server list, where Cancel
    // remains the way out.
    void UpdateOk()
    {
        if (wxWindow *ok = FindWindow(wxID_OK))
            ok->Enable(m_list->GetSelection() != wxNOT_FOUND);
    }

    std::vector<CStringPair> m_servers;
    wxListBox *m_list = nullptr;
};

class Discovery final : public IDiscovery
{
public:
    int ShowDiscoveryDialog(wxWindow *parent, CStringPair &server) override
    {
        // Read anew for each call, so a script changed between two calls takes effect without
        // reloading the library.
        const trellan::DiscoveryScript script = trellan::GetDiscoveryScript();
        // Starts as cancelled, and the branches that write the server also set the chosen answer,
        // so the caller's pair is unchanged for the cancelled one.
        int answer = kTrellanDiscoveryCancelled;
        switch (script.answer) {
        case trellan::DiscoveryAnswer::Choose:
            server = CStringPair{script.address, script.name};
            answer = kTrellanDiscoveryChosen;
            break;
        case trellan::DiscoveryAnswer::Loopback:
            server = CStringPair{kTrellanLoopbackAddress,
                                 script.name.empty() ? HostName() : script.name};
            answer = kTrellanDiscoveryChosen;
            break;
        case trellan::DiscoveryAnswer::Cancel:
            break;
        case trellan::DiscoveryAnswer::Dialog: {
            std::vector<CStringPair> servers;
            for (const std::string &address : ambrel::ListServers())
                servers.push_back(ListedServer(address));
            // The dialog lives on the stack of this case and is destroyed at its end, so the
            // choice is copied out before that.
            DiscoveryDialog dialog(parent, std::move(servers));
            if (dialog.ShowModal() == wxID_OK) {
                const CStringPair chosen = dialog.Chosen();
                // OK with an empty address counts as cancelled, since the caller could not tell
                // which server was meant.
                if (!chosen.first.empty()) {
                    server = chosen;
                    answer = kTrellanDiscoveryChosen;
                }
            }
            break;
        }
        }
        // Logged last so that the line includes the answer. The parent appears as "&" or "null"
        // rather than as a pointer value, which would differ between runs.
        simcontrol::Log("Trellan", std::string("ShowDiscoveryDialog(") +
                                       (parent ? "&" : "null") + ") -> " +
                                       std::to_string(answer));
        return answer;
    }
};

} // namespace

extern "C" {

// Returns one shared object with no data of its own, exported under its unmangled name.
IDiscovery *getDiscovery()
{
    static Discovery discovery;
    return &discovery;
}
}
