// Writes two profiles with the profile-saving thread for the profile
// selection tests (a full build takes a while, so they are made once and
// kept in tests/data/norvane/profileinfo; run make_saved_profiles.sh):
//
//   saved_with_header.icc     'kvtt' holds a measurement header (MAX4LIMIT
//                             320, MAX3LIMIT 280, MAX2LIMIT 200, ...)
//   saved_without_header.icc  no 'kvtt'
//
// Both are built from the 1,617-patch chart of the saving-thread tests with
// the ink sums 300/260/180 in their creation settings, the printer "srv/P1"
// of "Halvo Devices", model "Proof 7", media "Semi-gloss 250 ü", version 2.
// To keep the files small, the PCS-to-device tables, the gamut tag and the
// measurement data ('targ') are taken out of the saved profiles afterwards
// (loading a profile's information reads none of them).
#include <cstdint>
#include <cstdio>
#include <string>

#include <wx/event.h>
#include <wx/init.h>
#include <wx/string.h>

#include "colour-math/app/profiledataset.h"
#include "common-ui/messagebox.h"
#include "engine/api/cmm.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerrecord.h"
#include "norvane/core/progressprotocol.h"
#include "norvane/core/saveprofilethread.h"

using namespace norvane;

namespace {

const char kHeaderXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><IT8Data version=\"1.0\">\n<IT8HeaderData>\n"
    "<KeyValue key=\"CREATED\" value=\"2026-12-01 08:15:00\"/>\n"
    "<KeyValue key=\"TRACKING_ID\" value=\"7KQ2-M4XP\"/>\n"
    "<KeyValue key=\"INSTRUMENTATION\" value=\"TR-110\"/>\n"
    "<KeyValue key=\"INSTRUMENT_FILTER\" value=\"UV cut\"/>\n"
    "<KeyValue key=\"LAYOUT\" value=\"1617 random\"/>\n"
    "<KeyValue key=\"MAX2LIMIT\" value=\"200\"/>\n"
    "<KeyValue key=\"MAX3LIMIT\" value=\"280\"/>\n"
    "<KeyValue key=\"MAX4LIMIT\" value=\"320\"/>\n"
    "<KeyValue key=\"PATCH_TYPE\" value=\"Square\"/>\n"
    "<KeyValue key=\"PRINTER_MANUFACTURER\" value=\"Header Maker\"/>\n"
    "<KeyValue key=\"PRINTER_MODEL\" value=\"Header Model\"/>\n"
    "<KeyValue key=\"PRINTER_NAME\" value=\"srv/P1\"/>\n"
    "<KeyValue key=\"CALIBRATED_PATCHES\" value=\"Yes\"/>\n"
    "<KeyValue key=\"AVERAGE_VARIATION\" value=\"0.4\"/>\n"
    "<KeyValue key=\"MAX_VARIATION\" value=\"1.9\"/>\n"
    "<KeyValue key=\"PRINTER_TYPE\" value=\"ignored\"/>\n"
    "</IT8HeaderData>\n</IT8Data>";

class QuietPage : public wxEvtHandler, public ProgressProtocol
{
public:
    bool IsProgressCancelled() override { return false; }
};

bool SaveOne(const std::string &chart, const std::string &path, const wxString &measurementInfo)
{
    CMatchSession &session = CMatchSession::Instance();
    session.Reset();
    CPrinterRecord printer;
    printer.SetServerName(wxT("srv"));
    printer.SetPrinterId(wxT("P1"));
    session.SetPrinter(printer);
    session.SetPrinterManufacturer(wxT("Halvo Devices"));
    session.SetPrinterModel(wxT("Proof 7"));
    session.SetMediaType(wxT("srv"), wxString::FromUTF8("Semi-gloss 250 \xC3\xBC"));
    session.SetMeasurementInfoXml(measurementInfo);
    CProfileDataSet *data = session.GetDataSet();
    data->Reset();
    if (data->LoadFromMeasurementFile(std::wstring(chart.begin(), chart.end())) != 0)
        return false;
    data->SetMaxInks(300, 260, 180);
    data->SetAToBGridPoints(5);
    QuietPage page;
    SaveProfileThread thread(&page, &page);
    thread.SetParameters(wxT("saved"), wxString::FromUTF8(path), wxT("Saved by the thread"), 2);
    if (thread.Run() != wxTHREAD_NO_ERROR)
        return false;
    thread.Wait();
    ICCProfile *profile = CMM_OpenProfileUtf8(path.c_str());
    if (!profile)
        return false;
    for (const char *tag : {"B2A0", "B2A1", "B2A2", "gamt", "targ"}) {
        const std::uint32_t sig = std::uint32_t(std::uint8_t(tag[0])) << 24 |
                                  std::uint32_t(std::uint8_t(tag[1])) << 16 |
                                  std::uint32_t(std::uint8_t(tag[2])) << 8 |
                                  std::uint32_t(std::uint8_t(tag[3]));
        CMM_SetTagRaw(profile, sig, nullptr, 0);
    }
    const std::string small = path + ".small";
    const bool saved = CMM_SaveProfileToPath(profile, small.c_str()) == 0;
    CMM_CloseProfile(&profile);
    return saved && std::rename(small.c_str(), path.c_str()) == 0;
}

} // namespace

// make_saved_profiles CHART OUTPUT-FOLDER
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CHART OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    wxInitializer wx;
    commonui::SetMessageBoxHandler(
        [](const wxString &text, const wxString &caption, long, wxWindow *) {
            std::fprintf(stderr, "%s: %s\n", static_cast<const char *>(caption.utf8_str()),
                         static_cast<const char *>(text.utf8_str()));
            return wxOK;
        });
    const std::string chart = argv[1];
    const std::string folder = argv[2];
    if (!SaveOne(chart, folder + "/saved_with_header.icc", wxString::FromUTF8(kHeaderXml)) ||
        !SaveOne(chart, folder + "/saved_without_header.icc", wxString())) {
        std::fprintf(stderr, "a profile could not be saved\n");
        return 1;
    }
    return 0;
}
