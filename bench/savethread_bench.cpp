// The profile-saving thread end to end (setup, build, texts, file, events)
// against building and writing the same profile directly on the calling
// thread, on the 1,617-patch CMYK chart of the thread tests, after checking
// that both write the same profile. The thread adds its 100 ms pause after
// the done event; "events" counts the events posted per save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

#include "colour-math/app/profiledataset.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/saveprofilethread.h"

#include "bench/side_by_side.h"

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

std::vector<std::uint8_t> ReadBytes(const std::string &path)
{
    std::vector<std::uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    std::uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// The thread's save: its own settings, build, texts, file and events. The
// number of events posted goes to `events`.
bool SaveThroughThread(const std::string &path, long *events)
{
    PrepareDataSet();
    CountingPage page;
    norvane::SaveProfileThread thread(&page, &page);
    thread.SetParameters(wxT("bench"), wxString::FromUTF8(path), wxT("Bench"), 2);
    thread.Run();
    thread.Wait();
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    *events = page.events;
    return true;
}

// The same settings the thread makes, then build and write on this thread.
bool SaveDirectly(const std::string &path)
{
    CProfileDataSet *data = PrepareDataSet();
    // The organization the thread takes (the host's name); it is part of
    // the build mark in the tables.
    std::wstring organization;
    data->GetOrganization(organization);
    data->SetOrganization(norvane::ChooseOrganization(wxGetFullHostName(), wxGetHostName(),
                                                      wxString(organization))
                              .ToStdWstring());
    data->SetProfileVersion(2);
    data->SetPerceptualGridPoints(16);
    data->SetColorimetricGridPoints(62);
    data->SetSaturationGridPoints(16);
    data->SetLocalizedDescription(L"Bench");
    norvane::SaveProfileThread writer(nullptr, nullptr);
    writer.SetParameters(wxT("bench"), wxString::FromUTF8(path), wxT("Bench"), 2);
    std::uint8_t *image = nullptr;
    const bool ok = data->CreateProfile(&image) == 0 && writer.WriteProfileFile(image);
    data->FreeProfileData(&image);
    return ok;
}

// ", in tag 'xxxx'" for the tag whose data holds byte `at`, or "".
std::string TagAt(const std::vector<std::uint8_t> &p, size_t at)
{
    const auto word = [&](size_t i) {
        return i + 4 <= p.size() ? (std::uint32_t)p[i] << 24 | (std::uint32_t)p[i + 1] << 16 |
                                       (std::uint32_t)p[i + 2] << 8 | p[i + 3]
                                 : 0u;
    };
    const std::uint32_t count = word(128);
    for (std::uint32_t t = 0; t < count && 144 + 12 * (size_t)t <= p.size(); t++) {
        const size_t entry = 132 + 12 * (size_t)t;
        const std::uint32_t offset = word(entry + 4), size = word(entry + 8);
        if (at >= offset && at < (size_t)offset + size)
            return ", in tag '" + std::string(p.begin() + entry, p.begin() + entry + 4) + "' at " +
                   std::to_string(at - offset);
    }
    return "";
}

// The two files must hold the same profile: every byte but the header's
// creation date (bytes 24..35) and profile ID (84..99), which differ from
// one save to the next.
bench::Check SameProfile(const std::string &a, const std::string &b)
{
    std::vector<std::uint8_t> x = ReadBytes(a), y = ReadBytes(b);
    if (x.size() < 128 || y.size() < 128)
        return {false, "a profile was not written"};
    if (x.size() != y.size())
        return {false, "the profiles differ in size: " + std::to_string(x.size()) + " and " + std::to_string(y.size())};
    for (size_t i = 0; i < x.size(); i++) {
        if ((i >= 24 && i < 36) || (i >= 84 && i < 100))
            continue;
        if (x[i] != y[i])
            return {false, "the profiles differ from byte " + std::to_string(i) + TagAt(x, i)};
    }
    return {true, "same profile, " + std::to_string(x.size()) + " bytes"};
}

double WallSeconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall-clock times (the thread's work is on another thread), the two sides
// alternating and the first one rotating; "thread_vs_direct" is the
// direct save's time over the thread's.
void BM_SaveThread(benchmark::State &state)
{
    wxInitializer wx;
    const std::string threadPath = "/tmp/savethread_bench_thread.icc";
    const std::string directPath = "/tmp/savethread_bench_direct.icc";
    long events = 0;
    bool failed = false;
    const bench::Check &check = bench::checkOnce("savethread", [&] {
        failed |= !SaveThroughThread(threadPath, &events);
        failed |= !SaveDirectly(directPath);
        if (failed)
            return bench::Check{false, "build or write failed"};
        return SameProfile(threadPath, directPath);
    });
    if (!bench::passes(state, check)) {
        std::remove(threadPath.c_str());
        std::remove(directPath.c_str());
        return;
    }
    const std::function<void()> runs[2] = {[&] { failed |= !SaveThroughThread(threadPath, &events); },
                                           [&] { failed |= !SaveDirectly(directPath); }};
    double secs[2] = {0, 0};
    static unsigned turn = 0;
    for (auto _ : state) {
        const unsigned first = turn++ % 2;
        for (unsigned r = 0; r < 2; r++)
            secs[(first + r) % 2] += WallSeconds(runs[(first + r) % 2]);
    }
    const double n = (double)state.iterations();
    state.counters["thread_s"] = secs[0] / n;
    state.counters["direct_s"] = secs[1] / n;
    state.counters["thread_vs_direct"] = secs[0] > 0 ? secs[1] / secs[0] : 0.0;
    state.counters["events"] = static_cast<double>(events);
    if (failed)
        state.SkipWithError("build or write failed while timed");
    std::remove(threadPath.c_str());
    std::remove(directPath.c_str());
}
BENCHMARK(BM_SaveThread)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
