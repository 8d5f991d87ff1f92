/*
 * Makes one measurement page for the current verification job and sends it to the print server.
 * PrintController::Entry drives the run: it finds the job's folder, has GenerateMeasurementPage
 * write the reference data and the PDF, then hands the PDF to JobDataProvider::PrintFile with
 * itself as the worker that is asked about stopping. The page kind, the instrument, the profile
 * names and the reference file of each page kind are shared through the CVerifySession singleton.
 * RecordRemeasureReference depends on an earlier printer page, since it copies the reference data
 * recorded for that page.
 */
#include "kelpin/src/Controller/printcontroller.h"

#include <chrono>
#include <thread>

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "common-ui/folders.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "kelpin/src/Util/userdatafolder.h"
#include "platform/Tilwerk/tilwerk.h"

namespace kelpin {

namespace {

const wxString kPageBase = wxT("KLP_MeasurementPage");

bool FolderIsValid(const wxString &folder)
{
    return !folder.empty() && wxDirExists(folder);
}

void RemoveFile(const wxString &path)
{
    if (!path.empty() && wxFileExists(path))
        wxRemoveFile(path);
}

// Looks the text up at the time of the call, so tables can hold plain strings and still follow the
// language in use.
wxString Translated(const char *text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}

// Reads a work-job attribute (with fall-back to its default); empty when
// it cannot be read.
wxString JobAttribute(const wxString &key)
{
    wxString value;
    if (JobDataProvider::Instance().GetJobAttribute(CVerifySession::Instance().GetWorkJobId(), key,
                                                    value, true) != 0)
        value.clear();
    return value;
}

// Takes its argument by value because LocaliseServerValue translates in place. An empty text is
// returned without a server call, and a failed translation is not reported to the caller.
wxString Localised(wxString value)
{
    if (!value.empty())
        JobDataProvider::Instance().LocaliseServerValue(value);
    return value;
}

} // namespace

// Gives each page kind its own file name, so pages of one job can lie side by side in one folder.
// GenerateMeasurementPage and RecordRemeasureReference both build their names from it and must
// agree. An unknown kind yields an empty suffix, which leaves the bare base name.
wxString MeasurementPageSuffix(int kind)
{
    switch (kind) {
    case kPageKindSimulated: return wxT("_Simulated_Color_Space");
    case kPageKindSimulatedCmyk: return wxT("_Simulated_CMYK_Color_Space");
    case kPageKindSimulatedRgb: return wxT("_Simulated_RGB_Color_Space");
    case kPageKindPrinter: return wxT("_Halvo_Printer_Color_Space");
    case kPageKindRotated: return wxT("_Halvo_Printer_Color_Space_Rotated");
    case kPageKindRemeasure: return wxT("_Halvo_Printer_Color_Space_Rotated_Remeasure");
    case kPageKindRemeasure2: return wxT("_Halvo_Printer_Color_Space_Rotated_Remeasure2");
    default: return wxString();
    }
}

wxString MeasurementPageName(int kind)
{
    return kPageBase + MeasurementPageSuffix(kind);
}

// Callers append file names directly to the result, so the folder text has to end with a path
// separator. An empty result means there is no usable folder, and callers test for that before
// building a path.
wxString MeasurementPagesFolder()
{
    // The job's own folder: two programs verifying different jobs never
    // print or measure each other's pages.
    const wxString folder = MakeJobDataFolder(wxT("Kelpin"), wxT("Measurement Pages"));
    return FolderIsValid(folder) ? folder : wxString();
}

// Gives a remeasure page its own copy of the printer page's reference data. The kind must not be
// kPageKindPrinter: the copy's path would then equal the source, and removing the old copy would
// delete the data to be copied. Whenever no copy can be made, the session's entry is emptied so
// that no earlier file stays recorded for this kind.
void RecordRemeasureReference(int kind)
{
    CVerifySession &session = CVerifySession::Instance();
    const wxString folder = MeasurementPagesFolder();
    if (folder.empty()) {
        session.SetPageReferenceFile(kind, wxString());
        return;
    }
    // The printer page's data as this run recorded them: none when that
    // page was not printed.
    const wxString source = session.GetPageReferenceFiles()[kPageKindPrinter];
    const wxString copy = folder + MeasurementPageName(kind) + wxT(".it8");
    RemoveFile(copy);
    if (!source.empty() && wxFileExists(source) && wxCopyFile(source, copy, true))
        session.SetPageReferenceFile(kind, copy);
    else
        session.SetPageReferenceFile(kind, wxString());
}

// Matches against the translated names, so the instrument must be given as it reads in the current
// language. Two instruments share code 26, hence a code cannot be turned back into one name. For
// -1 the caller leaves the generator's instrument unset.
int ChartInstrumentCode(const wxString &instrument)
{
    static const struct
    {
        const char *name;
        int code;
    } kInstruments[] = {
        {"KVT TR-110", 15},        {"X-Rite i1Pro", 11},      {"KVT TR-220", 21},
        {"X-Rite i1Pro2", 22},     {"X-Rite i1iO/i1iO2", 25}, {"X-Rite i1iSis XL", 26},
        {"X-Rite i1iSis", 26},     {"KonicaMinolta FD-5BT", 35},
    };
    for (const auto &entry : kInstruments)
        if (instrument == Translated(entry.name))
            return entry.code;
    return -1;
}

// Fills the numbered lines printed on the page, except 01 and 12, which GenerateMeasurementPage
// adds. It also stores the CMYK source, RGB source and output profile texts in the session, so
// leaving out this call would leave those three as they were.
void AddMeasurementPageInfo(commonui::KeyValueMap &lines)
{
    CVerifySession &session = CVerifySession::Instance();
    JobDataProvider &provider = JobDataProvider::Instance();

    lines[wxT("02.") + Translated("Instrument:")] = session.GetInstrument();
    const auto options = session.GetInstrumentOptions();
    const auto illumination = options.find(wxT("ILLUMINATION_CONDITION"));
    // Without an illumination option the line reads plain "M2". With one, "2" gives M2, "1" gives
    // M1 and any other value gives M0.
    wxString filter = wxT("M2");
    if (illumination != options.end()) {
        if (illumination->second == wxT("2"))
            filter = Translated("M2 - UV cut");
        else if (illumination->second == wxT("1"))
            filter = Translated("M1 - D50 UV included");
        else
            filter = Translated("M0 - UV included");
    }
    lines[wxT("03.") + Translated("Instrument filter:")] = filter;
    lines[wxT("04.") + Translated("Patch Layout:")] = wxT("46");
    const wxString server = session.GetServerName();
    // The session's server name may carry the printer after a slash: "host/queue" gives server
    // "host" and printer "queue". Without a slash the whole text is the server and the printer
    // line stays empty.
    lines[wxT("05.") + Translated("Server")] = server.BeforeFirst('/');
    lines[wxT("06.") + Translated("Printer")] = server.Find('/') == wxNOT_FOUND ? wxString() : server.AfterFirst('/');

    const wxString cmykSource = Localised(JobAttribute(wxT("KVSimulation")));
    lines[wxT("09.") + Translated("CMYK Source Profile:")] = cmykSource;
    session.SetCmykSourceProfile(cmykSource);
    const wxString rgbSource = Localised(JobAttribute(wxT("KVRGBOverride")));
    lines[wxT("11.") + Translated("RGB Source Profile:")] = rgbSource;
    session.SetRgbSourceProfile(rgbSource);

    wxString output = JobAttribute(wxT("KVOutProfile"));
    // DEFAULT_MEDIA only says that the profile comes from the media, so the real one is looked up
    // in the job's ticket and shown by its description. If either lookup fails or comes back
    // empty, output still holds DEFAULT_MEDIA, and the second test below then localises that word
    // instead.
    if (output == wxT("DEFAULT_MEDIA")) {
        wxString mediaProfile;
        if (provider.GetTicketOutputProfile(session.GetWorkJobId(), mediaProfile) == 0 &&
            !mediaProfile.empty()) {
            wxString description;
            if (provider.GetOutputProfileDescription(mediaProfile, description) == 0 &&
                !description.empty())
                output = description;
        }
        if (output == wxT("DEFAULT_MEDIA"))
            output = Localised(output);
    }
    lines[wxT("07.") + Translated("Output Profile:")] = output;
    session.SetOutputProfile(output);

    lines[wxT("08.") + Translated("CMYK Method:")] = Localised(JobAttribute(wxT("KVSimSpeed")));
    lines[wxT("10.") + Translated("RGB Rendering Intent:")] =
        Localised(JobAttribute(wxT("KVColorRendDict")));

    wxString calibration, calibrationTime;
    // Name and time are cleared together, so a failed ticket lookup cannot leave one of them on
    // the page without the other.
    if (provider.GetTicketCalibration(session.GetWorkJobId(), calibration, calibrationTime) != 0) {
        calibration.clear();
        calibrationTime.clear();
    }
    lines[wxT("13.") + Translated("Calibration name:")] = calibration;
    lines[wxT("14.") + Translated("Calibration date and time:")] = calibrationTime;
}

// Returns 0 when the page was made and -1 on failure. It also returns 0 when there is no chart
// generator; pagePath is then unchanged, so the caller has to check that the file exists.
// Otherwise pagePath goes in without an extension and comes back as the PDF's path. After
// Initialise, each return must be preceded by Release.
int GenerateMeasurementPage(wxString &pagePath, CWorkerTarget *target)
{
    ITilwerkChart *generator = GetTilwerkInterface();
    if (!generator)
        return 0;
    CVerifySession &session = CVerifySession::Instance();
    const int kind = session.GetPageKind();

    wxString pageName = wxFileName(pagePath).GetFullName();
    long language = 0;
    if (!session.GetLanguageId().ToLong(&language, 10))
        language = 58;

    // The generator's files live beside the program, whatever the working
    // folder.
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString program = commonui::GetProgramFolder();
    generator->Initialise(program + wxT("LMRZPConfig.xml"), program + wxT("IT8 Reference Data"),
                          program + wxT("Resources") + sep + wxT("Dictionary"),
                          static_cast<int>(language));

    const wxString folder = MeasurementPagesFolder();
    const wxString infoFile = folder.empty() ? wxString() : folder + wxT("PatchInfo.xml");

    const int instrumentCode = ChartInstrumentCode(session.GetInstrument());
    if (instrumentCode != -1)
        generator->SetInstrument(wxString(), instrumentCode);

    const wxString suffix = MeasurementPageSuffix(kind);
    // For the printer page kind, a pagePath ending in KLP_MeasurementPage gives a base ending in
    // KLP_MeasurementPage_Halvo_Printer_Color_Space. The PDF and the generator's reference data
    // add .pdf and .it8 to that base, while the file written here for the generator to read ends
    // in _KLP.it8, so the two .it8 files stay apart.
    pageName += suffix;
    pagePath += suffix;
    const wxString base = pagePath;
    const wxString referenceData = base + wxT(".it8");
    pagePath = base + wxT(".pdf");
    const wxString klpFile = wxFileName(base).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) +
                             pageName + wxT("_KLP.it8");

    // Nothing of an earlier run may stand for this page: its reference data
    // are recorded only once the generator wrote them.
    session.SetPageReferenceFile(kind, wxString());
    for (const wxString &old : {pagePath, base + wxT(".jpg"), referenceData, klpFile,
                                base + wxT("_WithXYZData.it8")})
        RemoveFile(old);

    // Only the simulated RGB page is laid out in RGB; every other kind uses CMYK. The reference
    // file and the generator's colour space both follow this one flag and must match.
    const bool rgb = kind == kPageKindSimulatedRgb;
    if (!WriteCgatsReferenceFile(klpFile, kReferencePatchCount, rgb ? REFERENCE_PAGE_RGB : REFERENCE_PAGE_CMYK,
                                 session.GetInstrumentOptions())) {
        // No page without its reference data: the chart generator would
        // lay out a page that cannot be measured against them.
        if (target)
            target->PostMessageRequest(Translated("The reference file could not be written:") + wxT("\n") +
                                       klpFile);
        generator->Release();
        return -1;
    }
    generator->SetTargetFile(klpFile);
    generator->SetColorSpace(rgb ? "RGB" : "CMYK", -1);

    commonui::KeyValueMap lines;
    const wxDateTime now = wxDateTime::Now();
    lines[wxT("01.") + Translated("Created:")] =
        language == 44 ? now.FormatISODate() + wxT(" ") + now.FormatISOTime() : now.Format();
    AddMeasurementPageInfo(lines);
    lines[wxT("12.") + Translated("Job name:")] = pageName;

    // An old info file is removed first, so that the existence test after writing cannot pick up
    // lines of an earlier page. Without a folder the page is still made, just without these lines.
    if (!infoFile.empty() && wxFileExists(infoFile)) {
        wxRemoveFile(infoFile);
        std::this_thread::sleep_for(GetWorkerTimeLimits().infoFilePause);
    }
    if (!infoFile.empty()) {
        commonui::WriteKeyValueTextXml(infoFile, lines);
        if (wxFileExists(infoFile))
            generator->SetPatchInfoFile(infoFile);
    }

    // This is about the provider's smallest accepted page: 595 points / 72 * 25.4 is 209.9 mm and
    // 792 points is 279.4 mm. A larger page here would call for larger limits there.
    generator->SetPageSizeMillimetres(210.0, 279.0, 1);
    generator->SetInformationHeader(1);

    int result = -1;
    if (!pagePath.empty()) {
        generator->GeneratePage(pagePath);
        int error = 0;
        generator->GetLastError(&error);
        if (error != 0) {
            const char *text = generator->GetErrorText();
            if (target)
                target->PostMessageRequest(text ? wxString(text, wxConvFile) : wxString());
            // No error code is not enough; both files must be there. Their existence says
            // something about this run only because the old copies were removed before generating.
            result = -1;
        } else if (wxFileExists(pagePath) && wxFileExists(referenceData)) {
            session.SetPageReferenceFile(kind, referenceData);
            result = 0;
        }
    }
    generator->Release();
    return result;
}

std::shared_ptr<PrintController> PrintController::Create(std::shared_ptr<CWorkerTarget> target,
                                                         std::shared_ptr<std::atomic<bool>> stop)
{
    return std::make_shared<PrintController>(std::move(target), std::move(stop));
}

// Either pointer may be null: without a target messages are dropped, and without a stop flag the
// run cannot be cancelled.
PrintController::PrintController(std::shared_ptr<CWorkerTarget> target,
                                 std::shared_ptr<std::atomic<bool>> stop)
    : m_target(std::move(target)), m_stopRequested(std::move(stop))
{
}

// More than a query: the first positive answer also marks the run as stopped and clears the
// session's job-task flag. That is why Entry can return straight after it without clearing the
// flag itself. PrintFile asks through the same method.
bool PrintController::IsCancelled() const
{
    if (!m_stopRequested || !m_stopRequested->load())
        return false;
    m_stopped = true;
    CVerifySession::Instance().SetJobTaskRunning(false);
    return true;
}

void PrintController::RequestMessage(const MessageBoxRequest &request)
{
    if (!m_target)
        return;
    // The request is posted as a heap copy, because the caller's object may be gone before the
    // event is handled. Nothing here deletes the copy after posting.
    auto *copy = new MessageBoxRequest(request);
    m_target->Post(ID_MESSAGE_REQUEST, copy);
}

void PrintController::PostMessageRequest(const wxString &message)
{
    if (m_target)
        m_target->PostMessageRequest(message);
}

// Expects the untranslated message, since it does the lookup itself.
void PrintController::ReportError(const wxString &message, int code)
{
    PostMessageRequest(wxGetTranslation(message) +
                       wxGetTranslation(wxString::Format(wxT("Error:%d"), code)));
}

int PrintController::Entry()
{
    CVerifySession &session = CVerifySession::Instance();
    m_stopped = false;
    session.SetJobTaskRunning(true);

    const wxString folder = MeasurementPagesFolder();
    if (folder.empty()) {
        ReportError(wxT("Error! Creating temp folder.\n\n"), -1);
        session.SetJobTaskRunning(false);
        return 0;
    }
    wxString pagePath = folder + kPageBase;

    if (IsCancelled())
        return 0;
    // Stopping is tested before and after generating, not during it, so a stop request waits until
    // the generator returns. The second test comes before the result check, so a stopped run
    // reports no generation error.
    const int result = GenerateMeasurementPage(pagePath, m_target.get());
    if (IsCancelled())
        return 0;
    if (result != 0) {
        ReportError(wxT("Measurement page could not generated.\n\n"), result);
        session.SetJobTaskRunning(false);
        return 0;
    }
    // Reached with result 0 but no file when there is no chart generator, because pagePath then
    // still lacks its suffix and extension.
    if (!wxFileExists(pagePath)) {
        ReportError(wxT("Error! While printing measurement page.\n\n"), 0);
        session.SetJobTaskRunning(false);
        if (m_target)
            m_target->Post(ID_PREPROCESSING_DONE);
        return 0;
    }
    const int printed = JobDataProvider::Instance().PrintFile(pagePath, *this);
    if (printed == kPrintingStopped) {
        // The stop test already cleared the job-task flag.
        session.SetJobTaskRunning(false);
    } else if (printed != 0) {
        // A page that was not printed as the job is has nothing to measure.
        session.SetPageReferenceFile(session.GetPageKind(), wxString());
        ReportError(wxT("Error! While printing measurement page.\n\n"), printed);
        session.SetJobTaskRunning(false);
    } else {
        session.SetJobTaskRunning(false);
    }
    // Posted whether the print succeeded, failed or was stopped, and only after the flag and the
    // page's reference entry are settled, so the receiver sees their final state.
    if (m_target)
        m_target->Post(ID_PREPROCESSING_DONE);
    return 0;
}

} // namespace kelpin
