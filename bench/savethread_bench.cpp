// The profile-saving thread end to end (setup, build, texts, file, events)
// against building and writing the same profile directly on the calling
// thread, on the 1,617-patch CMYK chart of the thread tests. The thread adds
// its 100 ms pause after the done event; "events" counts the events posted
// per save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "colour-math/app/profiledataset.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/saveprofilethread.h"

namespace {

const std::string kChart = QUILLAR_BENCH_DATA "/../../tests/data/norvane/savethread/cmyk_1617.txt";

class CountingPage : public wxEvtHandler, public norvane::ProgressProtocol
{
public:
    CountingPage() { Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { ++events; }); }
    void SetProgressContinue(bool) override {}
    bool IsProgressCancelled() override { return false; }
    bool GetProgressContinue() override { return true; }
    long events = 0;
};

// The session's data set with the chart loaded and the thread's grids.
CProfileDataSet *PrepareDataSet()
{
    // The session cannot find the profile chooser beside the benchmark:
    // its message is not shown.
    commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    CProfileDataSet *data = session.GetDataSet();
    data->Reset();
    data->LoadFromMeasurementFile(std::wstring(kChart.begin(), kChart.end()));
    data->SetPerceptualMethod(1);
    data->SetColorimetricMethod(1);
    data->SetSaturationMethod(1);
    return data;
}

void BM_SaveThread(benchmark::State &state)
{
    wxInitializer wx;
    const std::string path = "/tmp/savethread_bench_thread.icc";
    long events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareDataSet();
        CountingPage page;
        state.ResumeTiming();
        norvane::SaveProfileThread thread(&page, &page);
        thread.SetParameters(wxT("bench"), wxString::FromUTF8(path), wxT("Bench"), 2);
        thread.Run();
        thread.Wait();
        state.PauseTiming();
        wxTheApp->ProcessPendingEvents();
        events = page.events;
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(events);
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveThread)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveDirect(benchmark::State &state)
{
    wxInitializer wx;
    const std::string path = "/tmp/savethread_bench_direct.icc";
    for (auto _ : state) {
        state.PauseTiming();
        CProfileDataSet *data = PrepareDataSet();
        state.ResumeTiming();
        // The same settings the thread makes, then build and write.
        data->SetProfileVersion(2);
        data->SetPerceptualGridPoints(16);
        data->SetColorimetricGridPoints(62);
        data->SetSaturationGridPoints(16);
        data->SetLocalizedDescription(L"Bench");
        norvane::SaveProfileThread writer(nullptr, nullptr);
        writer.SetParameters(wxT("bench"), wxString::FromUTF8(path), wxT("Bench"), 2);
        std::uint8_t *image = nullptr;
        if (data->CreateProfile(&image) != 0 || !writer.WriteProfileFile(image))
            state.SkipWithError("build or write failed");
        data->FreeProfileData(&image);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveDirect)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
