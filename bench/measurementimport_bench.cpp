// Importing a 4,028-patch spectral measurement file (data/
// spectral_import_4028.txt, made by make_spectral_import_4028.py) the way the profiling
// pages do: CProfilingController::ImportMeasurementFile (checks, header
// record, repeatability) and then FillSessionFromMeasurement (the session's
// data set loads and checks the measurements), against Little CMS reading
// the same file once with cmsIT8LoadFromFile.
//
// The sides do not do the same work, and cannot: Little CMS only reads and
// parses the file. Of what "ours" does, only the reading has a Little CMS
// counterpart, so a third side, "ours_read", does just that part of the
// import: the file read once, parsed into a profile-creation session (with
// its colour model) and its header keywords taken from the same bytes
// (bench/it8file_bench.cpp checks that this reads the same data as Little
// CMS). Beyond it, "ours" also: looks for a device address to quote, works
// out the variation of the repeated patches (a patch analysis of every row,
// then every pair of patches compared), copies the measurements into the
// session's data set and checks them there (a second patch analysis and the
// grid of device values), and fills the session's fields. "ours_vs_lcms" is therefore a whole import
// against one parse; "ours_read_vs_lcms" compares like with like.
//
// Besides the times, the case reports how often the file is opened for
// reading per import ("opens_import", "opens_fill"): every open of the file
// is counted through inotify (IN_OPEN and IN_CLOSE_NOWRITE, which alternate
// as long as no two readers hold the file at once, so the kernel never
// merges two opens into one event; the check makes sure they alternated).

#include "colour-math/app/kvt_it8file.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "side_by_side.h"

#include <lcms2.h>
#include <benchmark/benchmark.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <wx/init.h>

namespace
{

constexpr int kPatches = 4028;

const std::string kSource = std::string(QUILLAR_BENCH_DATA) + "/spectral_import_4028.txt";

// A copy of the measurement file in a folder of its own (the import may
// rewrite a file), made once per process.
const std::string &WorkFile()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/measurementimport-bench-XXXXXX";
        const char *dir = mkdtemp(pattern);
        std::string target = std::string(dir ? dir : "/tmp") + "/chart.it8";
        std::ifstream in(kSource, std::ios::binary);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        return target;
    }();
    return path;
}

int g_messages = 0;

void InstallMessageCounter()
{
    commonui::SetMessageBoxHandler([](const wxString &, const wxString &, long, wxWindow *) {
        ++g_messages;
        return wxOK;
    });
}

// One import as the pages do it, with a controller of its own.
bool ImportAndFill()
{
    norvane::CProfilingController controller;
    const bool imported =
        controller.ImportMeasurementFile(wxString::FromUTF8(WorkFile()));
    return imported && controller.FillSessionFromMeasurement(nullptr);
}

// Counts the opens of a file between Start and Stop.
class OpenCounter
{
public:
    explicit OpenCounter(const std::string &path)
    {
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Reads the queued events: the number of opens, and whether every open
    // was closed before the next one.
    int Drain(bool &alternating)
    {
        alternating = true;
        int opens = 0;
        bool open = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_OPEN) {
                    alternating = alternating && !open;
                    open = true;
                    ++opens;
                }
                if (event->mask & (IN_CLOSE_NOWRITE | IN_CLOSE_WRITE))
                    open = false;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int m_fd = -1;
};

struct OpenCounts
{
    int import = 0;
    int fill = 0;
};

OpenCounts g_opens;

bench::Check ImportWorks()
{
    bench::Check c;
    // The session comes first: without the profile chooser library beside
    // the benchmark it says so in a message of its own.
    InstallMessageCounter();
    norvane::CMatchSession::Instance();
    OpenCounter counter(WorkFile());
    if (!counter.ok()) {
        c.text = "inotify unavailable";
        return c;
    }
    bool alternatingImport = false;
    bool alternatingFill = false;
    norvane::CProfilingController controller;
    g_messages = 0;
    const bool imported = controller.ImportMeasurementFile(wxString::FromUTF8(WorkFile()));
    g_opens.import = counter.Drain(alternatingImport);
    const bool filled = imported && controller.FillSessionFromMeasurement(nullptr);
    g_opens.fill = counter.Drain(alternatingFill);

    const norvane::CMatchSession &session = norvane::CMatchSession::Instance();
    if (!imported || !filled || g_messages != 0) {
        c.text = "the import failed or reported a message";
    } else if (session.GetTrackingId() != "6D33-CF80" || session.GetMax4Limit() != 320 ||
               controller.GetRecords().size() != 1 ||
               controller.GetRecords()[0][norvane::MeasurementFileInfo::AverageVariation].empty()) {
        c.text = "the session or the record was not filled from the file";
    } else if (!alternatingImport || !alternatingFill) {
        c.text = "two readers held the file at once: the open count is not exact";
    } else {
        c.ok = true;
        c.text = "opened " + std::to_string(g_opens.import) + "x by the import, " +
                 std::to_string(g_opens.fill) + "x by the fill";
    }
    return c;
}

void BM_MeasurementImport(benchmark::State &state)
{
    static wxInitializer wx; // the configuration lookups need wx's traits
    if (!bench::passes(state, bench::checkOnce("measurement_import", ImportWorks),
                       "4028 patches x 36 bands"))
        return;
    const std::string path = WorkFile();
    std::vector<bench::Side> sides = {
        {"ours", false, [] { benchmark::DoNotOptimize(ImportAndFill()); }},
        {"ours_read", false,
         [&] {
             std::string bytes;
             const std::wstring wide = wxString::FromUTF8(path).ToStdWstring();
             if (!KVT_IT8File::ReadFileBytes(wide, bytes))
                 return;
             KVT_IT8File file(wide, 0, std::move(bytes));
             const int rc = file.OpenInEngine();
             benchmark::DoNotOptimize(rc == 0 ? file.Read() : rc);
         }},
        {"lcms", true,
         [&] {
             cmsHANDLE h = cmsIT8LoadFromFile(nullptr, path.c_str());
             benchmark::DoNotOptimize(h);
             if (h)
                 cmsIT8Free(h);
         }},
    };
    bench::timeSides(state, sides, kPatches);
    // Processor time of one import and fill, of its reading step and of one
    // Little CMS read.
    for (const char *side : {"ours", "ours_read", "lcms"}) {
        const double rate = state.counters[side];
        state.counters[std::string(side) + "_ms"] = rate > 0 ? 1000.0 * kPatches / rate : 0.0;
    }
    state.counters["opens_import"] = g_opens.import;
    state.counters["opens_fill"] = g_opens.fill;
}
BENCHMARK(BM_MeasurementImport)->Apply(bench::paired)->Unit(benchmark::kMillisecond);

} // namespace
