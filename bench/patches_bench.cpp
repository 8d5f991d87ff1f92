// Patch target files: ordering the 918-patch RGB set from scratch, and
// writing the largest target (the 4028-patch set) with its header. No
// outside tool writes these files, so there is no peer to run beside them.
// Counters: patches, file size.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/patches/cgatstarget.h"
#include "norvane/patches/patchsets.h"

namespace {

void BM_RgbTargetOrdering(benchmark::State &state)
{
    std::vector<norvane::TargetPatch> rows(918);
    for (auto _ : state) {
        norvane::OrderRgbTargetPatches(rows.data());
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["patches"] = 918;
}
BENCHMARK(BM_RgbTargetOrdering)->Unit(benchmark::kMillisecond);

void BM_WriteTarget4028(benchmark::State &state)
{
    commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
    norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    session.SetPrinterKind(1);
    session.SetInstrument(1);
    session.SetInstrumentMode(13);
    session.SetPatchTrackingId(wxT("AB12-CD34"));
    session.SetMax4Limit(400);
    session.SetMax3Limit(300);
    session.SetMax2Limit(200);
    norvane::TargetFileContext context;
    context.applicationName = wxT("Halvo Norvane");
    context.versionText = wxT("1.0.0.0");
    context.clock = [] { return wxDateTime(6, wxDateTime::May, 2026, 13, 45, 10); };
    const std::string path = "/tmp/quillar_patches_bench_" + std::to_string(getpid()) + "_PP.it8";
    const wxString widePath = wxString::FromUTF8(path);
    // The set is built once per process; time the writing only.
    norvane::GetTargetPatchTable(norvane::TargetPatchSet::Patches4028);
    for (auto _ : state) {
        if (!norvane::WriteCgatsTargetFile(widePath, wxT("4028"), 4028, wxT("Server1"), wxT("P7"),
                                           session, context)) {
            state.SkipWithError("WriteCgatsTargetFile failed");
            break;
        }
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        state.counters["bytes"] = static_cast<double>(st.st_size);
    state.counters["patches"] = 4028;
    unlink(path.c_str());
}
BENCHMARK(BM_WriteTarget4028)->Unit(benchmark::kMillisecond);

} // namespace
