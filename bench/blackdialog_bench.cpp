// One slider step of the black controls dialog: the 250-point black curve of
// the values on screen (not yet stored), handed to the graph, and the graph
// painted into a memory bitmap. A step must stay well under 10 ms for the
// curve to keep up with a dragged slider. The graph is a window, so the
// benchmark needs a display (run it under scripts/xvfb-test.sh); without
// one it reports an error and measures nothing.
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "engine/profile/settings.h"
#include "norvane/settings/cmyksettingsgraphics.h"

namespace {

class BenchGuiApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// The window system, started once for the process (through wxInitialize,
// so the other benchmarks' wxInitializer calls only count up and down).
bool StartGui()
{
    static const bool started = [] {
        if (wxAppConsole::GetInstance() == nullptr)
            wxApp::SetInstance(new BenchGuiApp);
        int argc = 1;
        static char name[] = "quillar_bench";
        static char *argv[] = {name, nullptr};
        if (!wxInitialize(argc, argv))
            return false;
        // Another benchmark may have made a console application object first.
        const wxAppConsole *app = wxAppConsole::GetInstance();
        return app != nullptr && app->IsGUI();
    }();
    return started;
}

void BM_BlackDialogSliderStep(benchmark::State &state)
{
    if (!StartGui()) {
        state.SkipWithError("no display: run the benchmarks under scripts/xvfb-test.sh");
        return;
    }
    auto *frame = new wxFrame(nullptr, wxID_ANY, wxT("bench"));
    auto *graphics = new norvane::CCMYKSettingsGraphics(wxSize(250, 250), wxSize(250, 15), frame);
    norvane::CCMYKSettingsGraph *graph = graphics->GetGraph();
    wxBitmap bitmap(250, 250);
    wxMemoryDC dc(bitmap);

    // The dialog's working record: black ink, "Black Start", "Black
    // Generation" and shadows in page percent; each step moves "Black
    // Generation" by one, as a dragged slider does.
    RurirezuSettings record{};
    record.blackInkLimit = 100;
    record.blackGeneration = 20;
    record.blackGamma = 78;
    record.blackPhi = 50;
    int position = 0;
    for (auto _ : state) {
        record.blackGamma = position;
        position = (position + 1) % 101;
        graphics->RefreshFromSettings(record, true);
        graph->Draw(dc, wxSize(250, 250));
    }
    benchmark::DoNotOptimize(graph->GetPoints().data());
    state.counters["points"] = graph->GetCurveLength();

    dc.SelectObject(wxNullBitmap);
    frame->Destroy();
}
BENCHMARK(BM_BlackDialogSliderStep)->Unit(benchmark::kMillisecond);

} // namespace
