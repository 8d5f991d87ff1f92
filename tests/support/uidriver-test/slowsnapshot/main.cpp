// A window whose snapshot is slow: one panel answers its name (which the
// widget probe reads for every window) only after 150 ms, as a big window on
// a loaded machine or in a sanitizer build makes a snapshot take longer than
// the probe's period. The window shows how many idle events the program has
// had: its own low-priority work (the toolkit's layout and drawing run at
// such priorities too) goes on only while it keeps getting turns.
#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

class SlowNamePanel : public wxPanel
{
public:
    using wxPanel::wxPanel;
    wxString GetName() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return "slow";
    }
};

class SlowSnapshotApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto *frame = new wxFrame(nullptr, wxID_ANY, "Slow snapshot");
        auto *panel = new SlowNamePanel(frame);
        auto *count = new wxStaticText(panel, wxID_ANY, "idle 0000000");
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(count, 0, wxALL, 10);
        panel->SetSizer(sizer);
        Bind(wxEVT_IDLE, [this, count](wxIdleEvent &event) {
            count->SetLabel(wxString::Format("idle %d", ++idles_));
            event.Skip();
        });
        frame->Show();
        return true;
    }

private:
    int idles_ = 0;
};

} // namespace

wxIMPLEMENT_APP(SlowSnapshotApp);
