// Patch chart generation for five printers with the 4028-patch layout, the
// chart generator stand-in laying the charts out but writing no files:
// what the generation itself costs around the generator (targets, labels,
// session lists, preferences). Counters: outside_ms (time per run spent
// outside ITilwerkChart::Generate), generator_ms, printers. No outside tool
// does this work, so there is no peer to run beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/patches/patchpagegenerator.h"
#include "platform/Tilwerk/tilwerk.h"
#include "platform/Tilwerk/tilwerkcontrol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the stand-in and adds up the time spent in Generate.
class TimedChart final : public ITilwerkChart
{
public:
    explicit TimedChart(ITilwerkChart *inner) : m_inner(inner) {}
    double generatorSeconds = 0;

    int Initialise(const wxString &a, const wxString &b, const wxString &c, int d) override
    {
        return m_inner->Initialise(a, b, c, d);
    }
    void SetOutputFile(const wxString &p) override { m_inner->SetOutputFile(p); }
    void SetTargetFile(const wxString &p) override { m_inner->SetTargetFile(p); }
    void SetInstrument(const wxString &n, int c) override { m_inner->SetInstrument(n, c); }
    void SetColorSpace(const std::string &n, int r) override { m_inner->SetColorSpace(n, r); }
    void SetPageSize(int w, int h, bool f) override { m_inner->SetPageSize(w, h, f); }
    void SetLayoutVariant(int v) override { m_inner->SetLayoutVariant(v); }
    void SetPreviewOutput(bool p) override { m_inner->SetPreviewOutput(p); }
    void SetPatchInfoFile(const wxString &p) override { m_inner->SetPatchInfoFile(p); }
    void SetZebraRulerMode(int v) override { m_inner->SetZebraRulerMode(v); }
    void SetApertureSize(int v) override { m_inner->SetApertureSize(v); }
    void SetRepeatPatchMeasureCount(int v) override { m_inner->SetRepeatPatchMeasureCount(v); }
    void SetXLFormat(int v) override { m_inner->SetXLFormat(v); }
    void SetLowResolution(int v) override { m_inner->SetLowResolution(v); }
    void SetPreset(int v) override { m_inner->SetPreset(v); }
    void SetIlluminationCondition(int v) override { m_inner->SetIlluminationCondition(v); }
    void SetDeviceMode(int v) override { m_inner->SetDeviceMode(v); }
    void SetPositioning(int v) override { m_inner->SetPositioning(v); }
    void SetMeasuringType(int v) override { m_inner->SetMeasuringType(v); }
    void SetDeviceIPAddress(const std::string &a) override { m_inner->SetDeviceIPAddress(a); }
    int Generate(int &pages) override
    {
        const auto start = Clock::now();
        const int result = m_inner->Generate(pages);
        generatorSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        return result;
    }

private:
    ITilwerkChart *m_inner;
};

void BM_GeneratePatchPages4028FivePrinters(benchmark::State &state)
{
    commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    tilwerk::ResetAll();
    tilwerk::SetWriteFiles(false);
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    const wxString sessionName = wxString::Format("QuillarChartBench_%d", static_cast<int>(getpid()));
    session.SetSessionName(sessionName);
    wxArrayString servers, ids, names;
    for (int i = 1; i <= 5; ++i) {
        servers.Add(wxString::Format("server%d", i));
        ids.Add(wxString::Format("P%d", i));
        names.Add(wxString::Format("Printer %d", i));
    }
    session.SetServerNames(servers);
    session.SetPrinterIds(ids);
    session.SetPrinterNames(names);
    session.SetPrinterKind(1);
    session.SetInstrument(1);
    session.SetCalibWorkflowDone(false);

    TimedChart chart(GetTilwerkInterface());
    norvane::PatchPageState page;
    page.layoutShown = true;
    page.layoutSelection = wxT("4028");
    page.instrumentText = wxT("KVT TR-220");
    page.paperText = wxT("A3");
    page.chartGenerator = &chart;
    norvane::PatchPreferences preferences;
    preferences.read = [](const wxString &) { return wxString(); };
    preferences.write = [](const wxString &, const wxString &) {};
    norvane::TargetFileContext context;
    context.applicationName = wxT("Halvo Norvane");
    context.versionText = wxT("1.0.0.0");
    context.clock = [] { return wxDateTime(6, wxDateTime::May, 2026, 13, 45, 10); };
    norvane::PatchPageGenerator generator(page, session, wxT("/nonexistent/"), context, preferences);

    generator.GeneratePatchPages(); // builds the patch set once
    double outside = 0;
    chart.generatorSeconds = 0;
    for (auto _ : state) {
        const double before = chart.generatorSeconds;
        const auto start = Clock::now();
        generator.GeneratePatchPages();
        const double total = std::chrono::duration<double>(Clock::now() - start).count();
        outside += total - (chart.generatorSeconds - before);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["outside_ms"] = outside * 1000 / runs;
    state.counters["generator_ms"] = chart.generatorSeconds * 1000 / runs;
    state.counters["printers"] = 5;
    if (session.GetCalibPDFs().size() != 5)
        state.SkipWithError("not every printer was generated");
    tilwerk::ResetAll();
    const wxString folder = norvane::GetSessionDataFolder(sessionName);
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder.utf8_string()), ignored);
    }
}
BENCHMARK(BM_GeneratePatchPages4028FivePrinters)->Unit(benchmark::kMillisecond);

} // namespace
