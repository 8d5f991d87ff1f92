// Norvane's two readers of texts that grow with their content: the PPD model
// reader (CPrinterList::ReadPpd: the printer's keys and its paper table, each
// option name once) and the session file reader
// (CMatchHelper::ReadSessionFile), on generated files of 0.3, 1 and 3 MB.
// Both must take time in proportion to the size: the rate counters
// ("ours", bytes per second of processor time) stay level across the three
// sizes.
//
// Beside them, at 0.3 MB only, each is paired with the code it replaced,
// after checking that both give the same answer: "nested", the paper table
// deduplicated by comparing each size with every size kept before it, and
// "wxxml", the session file's tree built by wxXmlDocument, which copies a
// text node whole for every piece of text the parser hands over. At 3 MB
// these took 37 s and 62 s.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "common-ui/ppdpaper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/printerrecord.h"
#include "norvane/core/sessionxml.h"
#include "side_by_side.h"
#include "tests/norvane/core/session_xml_oracle.h"

namespace
{

// A PPD of at least `bytes` bytes as a print server sends it: its keys, the
// default paper size and then "*PaperDimension" entries, every eighth of
// them an option name already listed (a duplicate, left out of the table).
std::string GeneratedPpd(size_t bytes)
{
    std::string text = "*PPD-Adobe: \"4.3\"\n*Manufacturer: \"Korv\"\n*ShortNickName: \"Press 9\"\n"
                       "*DefaultColorSpace: CMYK\n*KVVersion: 4.2\n*DefaultPaperDimension: P0\n";
    for (int i = 0; text.size() < bytes; ++i) {
        const int option = i % 8 == 7 ? i / 2 : i;
        text += "*PaperDimension P" + std::to_string(option) + "/Paper " + std::to_string(option) + ": \"" +
                std::to_string(200 + i % 400) + ".5 " + std::to_string(300 + i % 500) + "\"\n";
    }
    return text;
}

// A session file of at least `bytes` bytes with two printers whose
// calibration-set name is one long text, an escaped character and a line
// end in every 64 characters.
std::string GeneratedSession(size_t bytes)
{
    std::string value;
    while (value.size() < bytes) {
        value += std::string(58, 'a');
        value += "&amp;\n";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<NorvaneSessionData>\n"
           "<PrinterIds>\n<string>p1</string>\n<string>p2</string>\n</PrinterIds>\n"
           "<CalibSetIds>\n<KeyValue key=\"p1\" value=\"CALIB.1\"/>\n</CalibSetIds>\n"
           "<CalibSet>\n<string>" +
           value +
           "</string>\n</CalibSet>\n"
           "<NorvaneComplete>\n<string>false</string>\n</NorvaneComplete>\n\n</NorvaneSessionData>\n";
}

// The generated file of `bytes` bytes in a folder of its own, written once
// per process.
const std::string &InputFile(const std::string &name, size_t bytes, std::string (*generate)(size_t))
{
    static std::map<std::string, std::string> made;
    const std::string key = name + std::to_string(bytes);
    auto it = made.find(key);
    if (it == made.end()) {
        char pattern[] = "/tmp/ppd-session-bench-XXXXXX";
        const char *dir = mkdtemp(pattern);
        const std::string path = std::string(dir ? dir : "/tmp") + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << generate(bytes);
        it = made.emplace(key, path).first;
    }
    return it->second;
}

long FileSize(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<long>(in.tellg());
}

void Quiet()
{
    static wxInitializer wx;
    static bool once = (commonui::SetMessageBoxHandler(
                            [](const wxString &, const wxString &, long, wxWindow *) { return wxOK; }),
                        true);
    (void)once;
}

// ---- PPD ---------------------------------------------------------------

norvane::PaperSizeArray OursPpd(const std::string &path)
{
    // Kind 0: no preset profile is looked for.
    norvane::CPrinterRecord record;
    record.SetPpdPath(wxString::FromUTF8(path));
    norvane::CPrinterList::Instance().ReadPpd(record);
    return record.GetPaperSizes();
}

// The paper table as the reader made it before: each entry compared with
// every entry kept.
norvane::PaperSizeArray NestedPpd(const std::string &path)
{
    std::string text;
    commonui::ReadPpdText(wxString::FromUTF8(path), text);
    std::vector<commonui::PpdPaperSize> entries;
    commonui::ParsePpdPaperSizes(text, entries);
    norvane::PaperSizeArray sizes;
    for (const commonui::PpdPaperSize &entry : entries) {
        bool listed = false;
        for (const norvane::PaperSizeEntry &known : sizes)
            listed = listed || known.name == entry.keyword;
        if (!listed)
            sizes.push_back({entry.keyword, entry.width, entry.height});
    }
    return sizes;
}

void BM_PpdModelRead(benchmark::State &state)
{
    Quiet();
    const std::string &path = InputFile("server.ppd", static_cast<size_t>(state.range(0)), GeneratedPpd);
    const long size = FileSize(path);
    size_t count = 0;
    bench::timeSides(state, {{"ours", false, [&] { count = OursPpd(path).size(); }}}, static_cast<double>(size));
    state.counters["paper_sizes"] = static_cast<double>(count);
    state.counters["MB"] = size / 1e6;
}
BENCHMARK(BM_PpdModelRead)->Arg(300000)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

void BM_PpdModelReadVsNested(benchmark::State &state)
{
    Quiet();
    const std::string &path = InputFile("server.ppd", static_cast<size_t>(state.range(0)), GeneratedPpd);
    const bench::Check &same = bench::checkOnce("ppd" + path, [&] {
        bench::Check c;
        c.ok = OursPpd(path) == NestedPpd(path);
        c.text = c.ok ? "same paper table" : "the paper tables differ";
        return c;
    });
    if (!bench::passes(state, same))
        return;
    bench::timeSides(state,
                     {{"ours", false, [&] { benchmark::DoNotOptimize(OursPpd(path)); }},
                      {"nested", true, [&] { benchmark::DoNotOptimize(NestedPpd(path)); }}},
                     static_cast<double>(FileSize(path)));
}
BENCHMARK(BM_PpdModelReadVsNested)->Arg(300000)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

// ---- Session file --------------------------------------------------------

norvane::CMatchSession &Session()
{
    static norvane::CMatchSession *session = new norvane::CMatchSession(wxT("/nonexistent/libCambrow.so"));
    return *session;
}

bool OursSession(const std::string &path)
{
    Session().Reset();
    return norvane::CMatchHelper::ReadSessionFile(Session(), wxString::FromUTF8(path));
}

void BM_SessionFileRead(benchmark::State &state)
{
    Quiet();
    const std::string &path = InputFile("Norvane.xml", static_cast<size_t>(state.range(0)), GeneratedSession);
    const long size = FileSize(path);
    bool read = false;
    bench::timeSides(state, {{"ours", false, [&] { read = OursSession(path); }}}, static_cast<double>(size));
    // 60 characters of every 64 bytes written ("&amp;" reads as "&").
    if (!read || Session().GetCalibSetName().length() < static_cast<size_t>(state.range(0)) / 64 * 60)
        state.SkipWithError("the session file was not read");
    state.counters["MB"] = size / 1e6;
}
BENCHMARK(BM_SessionFileRead)->Arg(300000)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

void BM_SessionFileParseVsWx(benchmark::State &state)
{
    Quiet();
    const std::string text = GeneratedSession(static_cast<size_t>(state.range(0)));
    const bench::Check &same = bench::checkOnce("session" + std::to_string(text.size()), [&] {
        norvane::SessionXml ours, wx;
        bench::Check c;
        c.ok = norvane::ParseSessionXml(text.data(), text.size(), true, ours) &&
               sessionxmltest::ParseThroughWx(text, true, wx) && ours == wx;
        c.text = c.ok ? "same tree" : "the trees differ";
        return c;
    });
    if (!bench::passes(state, same))
        return;
    bench::timeSides(state,
                     {{"ours", false,
                       [&] {
                           norvane::SessionXml xml;
                           benchmark::DoNotOptimize(norvane::ParseSessionXml(text.data(), text.size(), true, xml));
                       }},
                      {"wxxml", true,
                       [&] {
                           norvane::SessionXml xml;
                           benchmark::DoNotOptimize(sessionxmltest::ParseThroughWx(text, true, xml));
                       }}},
                     static_cast<double>(text.size()));
}
BENCHMARK(BM_SessionFileParseVsWx)->Arg(300000)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

} // namespace
