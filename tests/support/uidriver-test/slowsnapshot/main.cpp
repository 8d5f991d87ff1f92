// A window whose snapshot is slow: one panel answers its name (which the
// widget probe reads for every window) only after a delay (the program's
// argument in milliseconds, 150 when none), as a big window on a loaded
// machine or in a sanitizer build makes a snapshot take longer than the
// probe's period. The window shows how many idle events the program has
// had (its own low-priority work, as the toolkit's layout and drawing, goes
// on only while it keeps getting turns) and a choice of four entries.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace
{

class SlowNamePanel : public wxPanel
{
public:
    SlowNamePanel(wxWindow *parent, int delayMs) : wxPanel(parent), delayMs_(delayMs) {}
    wxString GetName() const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        return "slow";
    }

private:
    int delayMs_;
};

class SlowSnapshotApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto *frame = new wxFrame(nullptr, wxID_ANY, "Slow snapshot");
        const int delayMs = argc > 1 ? std::atoi(wxString(argv[1]).utf8_str()) : 150;
        auto *panel = new SlowNamePanel(frame, delayMs);
        auto *count = new wxStaticText(panel, wxID_ANY, "idle 0000000");
        const wxString entries[] = {"First", "Second", "Third", "Fourth"};
        auto *choice = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 4, entries);
        choice->SetSelection(0);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(count, 0, wxALL, 10);
        sizer->Add(choice, 0, wxALL, 10);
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
