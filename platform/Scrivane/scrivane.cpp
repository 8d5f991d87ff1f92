// Stand-in of the label and report printer: prints nothing, records each
// call (scrivanecontrol.h) and appends one line to "Scrivane.log":
//   <entry> text2=<..> text3=<..> text7=<..> text8=<..> text11=<..> text14=<..>
//           flag=<0|1> verdict=<n> patches=<n> options=<15 digits>
// A null record is logged as missing and recorded as zero.
#include <mutex>
#include <string>

#include "platform/Scrivane/scrivanecontrol.h"
#include "platform/simcontrol.h"

namespace {

std::mutex g_mutex;
std::vector<scrivane::RecordedCall> g_calls;

// Shared body of both entry points: copies what the records hold, writes the log line, then stores
// the copy. It always answers 0, even when records are missing.
int Record(const char *entry, wxWindow *parent, const ScrivaneInfo *info,
           const tagMeasuredDataRecord *statistics, const ScrivaneOptions *options)
{
    scrivane::RecordedCall call;
    call.entry = entry;
    call.hadParent = parent != nullptr;
    if (info)
        call.info = *info;
    if (statistics) {
        call.statistics = *statistics;
        // Refers to the copy, so the caller's own record keeps its arrays. Any pointer field added
        // to the record has to be cleared here too, or GetCalls would hand out dangling addresses.
        tagMeasuredDataRecord &s = call.statistics;
        s.measuredSpectra = s.referenceSpectra = nullptr;
        s.measuredXYZ = s.measuredLab = s.referenceXYZ = s.referenceLab = nullptr;
        s.deviceCMYK = nullptr;
        s.deviceRGB = nullptr;
        s.deltaE = s.deltaH = s.deltaT = nullptr;
    }
    if (options)
        call.options = *options;

    std::string line = entry;
    if (info) {
        for (int number : {2, 3, 7, 8, 11, 14})
            line += " text" + std::to_string(number) + "=" + std::string(info->Text(number).utf8_str());
        line += std::string(" flag=") + (info->flag ? "1" : "0");
    } else {
        line += " info=missing";
    }
    if (statistics)
        line += " verdict=" + std::to_string(statistics->reportVerdict) +
                " patches=" + std::to_string(statistics->patchCount);
    else
        line += " statistics=missing";
    if (options) {
        line += " options=";
        // The values are joined without separators, so position n in the text matches option n
        // only while each value is a single digit.
        for (int value : options->option)
            line += std::to_string(value);
    } else {
        line += " options=missing";
    }
    simcontrol::Log("Scrivane", line);

    // Locked only for the append, after the log line is written; with concurrent calls the order
    // in the log can therefore differ from that in g_calls.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(std::move(call));
    return 0;
}

} // namespace

int LabelPrint(wxWindow *parent, ScrivaneInfo *info, tagMeasuredDataRecord *statistics, ScrivaneOptions *options)
{
    return Record("LabelPrint", parent, info, statistics, options);
}

int ReportPrint(wxWindow *parent, ScrivaneInfo *info, tagMeasuredDataRecord *statistics, ScrivaneOptions *options)
{
    return Record("ReportPrint", parent, info, statistics, options);
}

namespace scrivane {

// Returns a copy made under the lock, so a caller can walk through it while further calls are
// recorded or ClearCalls runs.
std::vector<RecordedCall> GetCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

void ClearCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
}

} // namespace scrivane
