/*
 * Holds the state of one matching session and turns parts of it into paths and files on disk. The
 * constructors create the data set and the library object, then call Reset, which gives the
 * starting values; the full forms go on to load Cambrow and open a session in it. Reset is also
 * the way to begin another session on the same object, and its steps read values that later steps
 * clear, so their order matters. Pages then fill lists by position and maps by printer id. Files
 * go below a folder derived from the session name, so the name has to be set before SaveJpXml can
 * write one.
 */
#include "norvane/core/matchsession.h"

#include <ctime>
#include <string>

#include <loki/Singleton.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "colour-math/app/profiledataset.h"
#include "colour-math/app/trackingid.h"
#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "engine/brain/brain.h"
#include "norvane/core/constants.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/pppreferences.h"
#include "norvane/core/updatestaging.h"
#include "platform/Cambrow/cambrow.h"

namespace norvane {

namespace {

// CreateUsingNew builds the object with its default constructor, so the Instance form is the one
// that loads Cambrow from the program folder.
typedef Loki::SingletonHolder<CMatchSession, Loki::CreateUsingNew, Loki::DefaultLifetime>
    MatchSessionHolder;

// Inserts at `index`, or appends when the index is past the end.
void InsertAt(wxArrayString &list, const wxString &entry, size_t index)
{
    // An index equal to the count also goes to Add. With the list [a, b], index 1 gives [a, x, b],
    // while index 2 and index 7 both give [a, b, x], so the entry may land at a lower position
    // than the one asked for.
    if (index >= list.GetCount())
        list.Add(entry);
    else
        list.Insert(entry, index);
}

wxString CambrowLibraryPath()
{
    return commonui::GetProgramFolder() + wxString(FileToStart(L"Cambrow.dll"));
}

bool MakeFolder(const wxString &path)
{
    // wxPATH_MKDIR_FULL makes missing parent folders too, so one call is enough for a nested path.
    // An existing folder counts as success.
    return wxFileName::DirExists(path) || wxFileName::Mkdir(path, 0777, wxPATH_MKDIR_FULL);
}

} // namespace

wxString GetSessionDataFolder(const wxString &sessionName)
{
    // The name is checked before anything is created, so a refused name leaves no folder behind.
    if (!IsSafePathPart(sessionName))
        return wxString();
    wxString documents;
    if (!commonui::GetAppDataFolder(documents))
        return wxString();
    const wxString sep = wxFileName::GetPathSeparator();
    const wxString suite = documents + sep + kSuiteFolderName;
    MakeFolder(suite);
    const wxString folder = suite + sep + kSessionsFolderName + sep + sessionName + sep;
    MakeFolder(folder);
    // A non-empty result means that the path could be built; the results of MakeFolder are not
    // passed on, so a caller learns of a folder that could not be made when it writes there.
    return folder;
}

wxString GetSessionDataFolder()
{
    return GetSessionDataFolder(CMatchSession::Instance().GetSessionName());
}

CMatchSession &CMatchSession::Instance()
{
    return MatchSessionHolder::Instance();
}

CMatchSession::CMatchSession() : CMatchSession(CambrowLibraryPath()) {}

// The data set must exist before Reset, which dereferences it, and the library object before
// OpenCambrow. Loki stores the instance pointer only after this constructor returns, so code
// reached from here must work on the session it is given and not call Instance.
CMatchSession::CMatchSession(const wxString &cambrowLibraryPath)
    : m_cambrowLibraryPath(cambrowLibraryPath)
{
    m_cambrowLibrary = new wxDynamicLibrary();
    m_dataSet = new CProfileDataSet();
    Reset();
    OpenCambrow();
}

// m_cambrowOpen keeps its initial false here, so the destructor makes no closing call for such a
// session.
CMatchSession::CMatchSession(ValuesOnly)
{
    m_cambrowLibrary = new wxDynamicLibrary();
    m_dataSet = new CProfileDataSet();
    Reset();
}

CMatchSession::~CMatchSession()
{
    delete m_dataSet;
    m_dataSet = nullptr;
    if (m_cambrowLibrary) {
        // The closing function lives inside the library, so it has to run before the delete below
        // unloads it. HasSymbol is asked first because GetSymbol logs an error for a name it
        // cannot find.
        if (m_cambrowOpen && m_cambrowLibrary->HasSymbol(kCambrowCloseSession)) {
            void *symbol = m_cambrowLibrary->GetSymbol(kCambrowCloseSession);
            if (symbol)
                reinterpret_cast<CambrowCloseSessionFn>(symbol)();
        }
        delete m_cambrowLibrary;
        m_cambrowLibrary = nullptr;
    }
}

void CMatchSession::OpenCambrow()
{
    // A library that is already loaded counts as open, and its opening function is not called a
    // second time.
    if (m_cambrowLibrary->IsLoaded()) {
        m_cambrowOpen = true;
        return;
    }
    // wxDL_VERBATIM keeps wxWidgets from adding an extension to the path, and wxDL_QUIET holds
    // back its own log message, so the box below is the only report of a failed load.
    if (!m_cambrowLibrary->Load(m_cambrowLibraryPath, wxDL_VERBATIM | wxDL_QUIET)) {
        commonui::ShowMessageBox(wxGetTranslation("Cannot open Import Dialog."),
                                 wxGetTranslation("Cambrow"), wxOK | wxICON_ERROR);
        m_cambrowOpen = false;
        return;
    }
    void *symbol = m_cambrowLibrary->HasSymbol(kCambrowOpenSession)
                       ? m_cambrowLibrary->GetSymbol(kCambrowOpenSession)
                       : nullptr;
    // Without the opening function the library stays loaded but the session counts as not open, so
    // callers must test IsCambrowOpen and not just the library pointer.
    if (!symbol) {
        m_cambrowOpen = false;
        return;
    }
    // A C++ string object crosses the library boundary here, so both sides need the same string
    // layout and runtime.
    const std::wstring application = L"Halvo Dravok";
    m_cambrowOpen = reinterpret_cast<CambrowOpenSessionFn>(symbol)(application);
}

wxString CMatchSession::SessionFilePath(const wxString &path) const
{
    if (m_updateStagingFolder.empty() || !path.StartsWith(m_updateStagingFolder))
        return path;
    // The session's own name is passed because this object may be a values-only session and not
    // the one Instance returns. The call also creates the folder if it is missing, although this
    // method is const.
    const wxString folder = GetSessionDataFolder(m_sessionName);
    if (folder.empty())
        return path;
    // The folder already ends with a separator. With the staging folder "/tmp/u1/", the path
    // "/tmp/u1/a.pdf" becomes the session folder followed by "a.pdf".
    return folder + path.Mid(m_updateStagingFolder.length());
}

void CMatchSession::Reset()
{
    // 1. The profile data set.
    m_dataSet->Reset();

    // A new session: an Update that was not sent leaves nothing behind.
    DiscardUpdateStaging(*this);

    // 2. Profile texts, tracking id, patch image type and layout.
    m_expertSettingsName.clear();
    m_sourceProfileName.clear();
    m_sourceProfilePath.clear();
    m_tempProfilePath.clear();
    m_savedProfilePath.clear();
    m_trackingId = wxGetTranslation("1234-5678");
    m_patchImageType = 0;
    m_instrumentMode = 5;

    // 3. QLPT decision, from the printer as it stands before its reset.
    bool qlpt = false;
    // A non-zero result means no flag was obtained, and the printer kind decides: kind 1 gives
    // false, any other kind true. For kind 1 the session then prints uncalibrated and includes the
    // server calibration; for kind 3 it does neither.
    if (CPPPreferences::Instance().GetCalibrationFlag(m_printer.GetManufacturer(), m_printer.GetModel(),
                                                      qlpt) != 0)
        qlpt = GetPrinterKind() != 1;
    m_qlptCalibration = qlpt;
    m_printUncalibrated = !qlpt;
    m_includeServerCalibration = !qlpt;

    // 4. Colour space, ink limits, instrument.
    m_colorSpace = 0;
    // This relies on the data set having been reset in step 1, so the limits are those of a fresh
    // data set and not of the previous session.
    ReadInkLimitsFromDataSet();
    m_instrument = 0;

    // 5. The session printer.
    m_printer.Reset();

    // 6. Measurement header, proofing server, page size, extra inks, offers.
    m_measurementInfoXml.clear();
    m_zpServerName.clear();
    m_zpServerDevice.clear();
    m_zpPrinterName.clear();
    m_zpPrinterModel.clear();
    m_zpPrinterManufacturer.clear();
    m_zpCalibrationSet.clear();
    m_patchPdfPageWidth = 0;
    m_patchPdfPageHeight = 0;
    // The loop variable is a reference, so each element itself returns to limit 100, purity 100
    // and gamma 1.
    for (ExtraInk &ink : m_extraInks)
        ink = ExtraInk();
    m_nColorMode = false;
    m_hasEpsonInstrument = false;
    m_hasHpInstrument = false;
    m_hasCanonInstrument = false;
    m_optimizeProfile = false;
    m_patchTrackingId.clear();

    // 7. Workflow progress and the session's names.
    m_calibWorkflowDone = false;
    m_calibSetName.clear();
    m_sessionComplete = false;
    m_rurirezuWorkflowDone = false;
    // The name goes only now because DiscardUpdateStaging above is handed the session while its
    // name is still set. Clearing the unreadable name with it ends the write and clean-up block on
    // that session's file.
    m_sessionName.clear();
    m_unreadableSessionName.clear();
    m_calibSummaryShown = false;
    m_rurirezuSummaryShown = false;

    // 8. Every list but the device-link names, and every per-printer map.
    for (wxArrayString *list :
         {&m_printerIds, &m_printerNames, &m_serverNames, &m_printerIdsCalset, &m_serverNamesCalset,
          &m_printerNamesCalset, &m_outputProfileNames, &m_outputProfileIds, &m_outputProfilePaths,
          &m_calibPdfs, &m_calibChartIt8s, &m_rurirezuPdfs, &m_rurirezuChartIt8s, &m_calibIt8sMeasured,
          &m_rurirezuIt8sMeasured})
        list->Clear();
    for (StringMap *map : {&m_mediaTypes, &m_outputProfileIdMap, &m_measGoalDescs, &m_jpXmlTexts,
                           &m_jpXmlPaths, &m_calibSetIds, &m_tempProfiles, &m_outputProfiles})
        map->clear();

    // 9. Saved-and-quit and the warm-up pages.
    m_savedAndQuit = false;
    m_warmUpPdfCalibration.clear();
    m_warmUpPdfRurirezu.clear();
    m_warmUpRequiredCalibration = false;
    m_warmUpRequiredRurirezu = false;
    m_numWarmUpCalibration = 1;
    m_numWarmUpRurirezu = 1;

    // Values the pages store and nothing reads back.
    m_measurementsSpectral = false;
    m_patchLabel = wxGetTranslation("Tracking ID:");
    m_patchLabel2.clear();
    m_paperSizeCode = 1;
    m_customPaperWidth = 2000;
    m_customPaperHeight = 2000;
    m_paperSizeChoice.clear();
    m_patchPageCount = 1;
    m_selectionState = 0;
    // The save-done and optimise-done flags are not touched by these steps, so a flag left true by
    // an earlier thread is still true afterwards.
    m_nColorSetup = false;
}

// Only the record changes. A session printer kind of 3 set earlier stays in force for a record
// whose kind is neither 1 nor 2.
void CMatchSession::SetPrinter(CPrinterRecord printer)
{
    m_printer = printer;
}

wxString CMatchSession::GetPrinterName() const
{
    return m_printer.GetPrinterId();
}

wxString CMatchSession::GetPrinterServer() const
{
    return m_printer.GetServerName();
}

void CMatchSession::SetPrinterModel(const wxString &model)
{
    m_printer.SetModel(model);
}

wxString CMatchSession::GetPrinterModel() const
{
    return m_printer.GetModel();
}

void CMatchSession::SetPrinterManufacturer(const wxString &manufacturer)
{
    m_printer.SetManufacturer(manufacturer);
}

wxString CMatchSession::GetPrinterManufacturer() const
{
    return m_printer.GetManufacturer();
}

void CMatchSession::SetPrinterKind(int kind)
{
    m_printerKind = kind;
    m_printer.SetKind(kind);
}

// With a session kind of 3, a record of kind 0 answers 3 and a record of kind 2 answers 2. A
// session kind other than 3 has no influence: session kind 1 with a record of kind 0 answers 0.
int CMatchSession::GetPrinterKind() const
{
    const int recordKind = m_printer.GetKind();
    if (m_printerKind == 3 && recordKind != 1 && recordKind != 2)
        return 3;
    return recordKind;
}

PaperSizeArray CMatchSession::GetPaperSizes() const
{
    if (GetPrinterKind() != 3)
        return m_printer.GetPaperSizes();
    PaperSizeArray sizes;
    // The range matches the codes PaperSizeName knows; any other code would add an entry with an
    // empty name.
    for (int code = 1; code <= 4; ++code) {
        PaperSizeEntry entry;
        entry.name = CMatchHelper::Instance().PaperSizeName(code);
        sizes.push_back(entry);
    }
    return sizes;
}

// With the tracking id "1234-5678" and the proofing-server model "X/100" the result is
// "1234-5678_X_100". The slash is replaced before translation, so the catalogue is searched for
// "X_100". For other kinds the model is used as the record gives it, and without a model no
// underscore is added.
wxString CMatchSession::GetDefaultProfileName() const
{
    wxString name = m_trackingId;
    wxString model;
    if (GetPrinterKind() == 3) {
        model = m_zpPrinterModel;
        model.Replace("/", "_");
    } else {
        model = m_printer.GetModel();
    }
    if (!model.empty()) {
        name += "_";
        name += wxGetTranslation(model);
    }
    return name;
}

void CMatchSession::InsertPrinterIdCalset(const wxString &id, size_t index)
{
    InsertAt(m_printerIdsCalset, id, index);
}

void CMatchSession::InsertServerNameCalset(const wxString &name, size_t index)
{
    InsertAt(m_serverNamesCalset, name, index);
}

void CMatchSession::InsertPrinterNameCalset(const wxString &name, size_t index)
{
    InsertAt(m_printerNamesCalset, name, index);
}

wxString CMatchSession::LookUp(const StringMap &map, const wxString &printerId)
{
    // Searching with find keeps the map unchanged, where operator[] would add an empty entry for
    // each unknown id. An id stored with an empty value therefore looks the same to callers as an
    // unknown one.
    const auto it = map.find(printerId);
    return it == map.end() ? wxString() : it->second;
}

void CMatchSession::SetMediaType(const wxString &id, const wxString &value) { m_mediaTypes[id] = value; }
wxString CMatchSession::GetMediaType(const wxString &id) const { return LookUp(m_mediaTypes, id); }
void CMatchSession::SetOutputProfileId(const wxString &id, const wxString &value) { m_outputProfileIdMap[id] = value; }
wxString CMatchSession::GetOutputProfileId(const wxString &id) const { return LookUp(m_outputProfileIdMap, id); }
void CMatchSession::SetMeasGoalDesc(const wxString &id, const wxString &value) { m_measGoalDescs[id] = value; }
wxString CMatchSession::GetMeasGoalDesc(const wxString &id) const { return LookUp(m_measGoalDescs, id); }
wxString CMatchSession::GetJpXmlText(const wxString &id) const { return LookUp(m_jpXmlTexts, id); }
void CMatchSession::SetJpXmlPath(const wxString &id, const wxString &value) { m_jpXmlPaths[id] = value; }
wxString CMatchSession::GetJpXmlPath(const wxString &id) const { return LookUp(m_jpXmlPaths, id); }
void CMatchSession::SetCalibSetId(const wxString &id, const wxString &value) { m_calibSetIds[id] = value; }
wxString CMatchSession::GetCalibSetId(const wxString &id) const { return LookUp(m_calibSetIds, id); }
void CMatchSession::SetTempProfile(const wxString &id, const wxString &value) { m_tempProfiles[id] = value; }
wxString CMatchSession::GetTempProfile(const wxString &id) const { return LookUp(m_tempProfiles, id); }
void CMatchSession::SetOutputProfile(const wxString &id, const wxString &value) { m_outputProfiles[id] = value; }
wxString CMatchSession::GetOutputProfile(const wxString &id) const { return LookUp(m_outputProfiles, id); }

bool CMatchSession::SaveJpXml(const wxString &printerId, const wxString &text)
{
    // The path is only built from names that stay inside the session folder.
    wxString path;
    // The id is tested first, so an unusable id never gets as far as SessionWorkingFolder, which
    // may create and record a staging folder.
    const wxString folder = IsSafePathPart(printerId) ? SessionWorkingFolder(*this) : wxString();
    bool written = false;
    if (!folder.empty()) {
        path = folder + "JPXML_" + printerId + ".xml";
        const wxFileName file(path);
        {
            // Log output is silenced only while the folder is made; a failure there shows up as a
            // failed write below.
            wxLogNull noLog;
            MakeFolder(file.GetPath());
        }
        // Replaced only when written whole; a file that cannot be written
        // is not named, so no earlier job's properties stand in for it.
        const wxScopedCharBuffer utf8 = text.utf8_str();
        // The length is that of the UTF-8 bytes, not of the characters, and the buffer object must
        // outlive the call that reads from it. A result of 0 means success.
        written = brain_ReplaceFile(path.fn_str(), utf8.data(), utf8.length()) == 0;
        if (!written)
            path.clear();
    }
    // Both entries are set on every route, so a failed save also replaces the path of an earlier
    // successful one with an empty string.
    m_jpXmlTexts[printerId] = text;
    m_jpXmlPaths[printerId] = path;
    return written;
}

void CMatchSession::InsertCalibPdf(const wxString &path, size_t index) { InsertAt(m_calibPdfs, path, index); }
void CMatchSession::InsertCalibIt8FromTilwerk(const wxString &path, size_t index) { InsertAt(m_calibChartIt8s, path, index); }
void CMatchSession::InsertRurirezuPdf(const wxString &path, size_t index) { InsertAt(m_rurirezuPdfs, path, index); }
void CMatchSession::InsertRurirezuIt8FromTilwerk(const wxString &path, size_t index) { InsertAt(m_rurirezuChartIt8s, path, index); }
void CMatchSession::InsertCalibIt8Measured(const wxString &path, size_t index) { InsertAt(m_calibIt8sMeasured, path, index); }
void CMatchSession::InsertRurirezuIt8Measured(const wxString &path, size_t index) { InsertAt(m_rurirezuIt8sMeasured, path, index); }

void CMatchSession::SetPatchPdfPageSize(int width, int height)
{
    m_patchPdfPageWidth = width;
    m_patchPdfPageHeight = height;
}

// The id is only handed back; the session keeps its current one until SetTrackingId is called.
bool CMatchSession::NewTrackingId(wxString &id) const
{
    id = wxString(CTrackingId(std::time(nullptr)).ToString());
    return true;
}

int CMatchSession::GetInkLimitsFromDataSet(double limits[3]) const
{
    return m_dataSet->GetMaxInks(limits[0], limits[1], limits[2]);
}

// The session's own three limits do not follow this change; ReadInkLimitsFromDataSet brings them
// over.
int CMatchSession::SetInkLimitsInDataSet(double max4, double max3, double max2)
{
    return m_dataSet->SetMaxInks(max4, max3, max2);
}

void CMatchSession::ReadInkLimitsFromDataSet()
{
    double limits[3] = {0.0, 0.0, 0.0};
    // When the data set reports a failure, the session keeps the limits it had, and the zeros
    // above are not copied.
    if (GetInkLimitsFromDataSet(limits) == 0) {
        m_max4Limit = limits[0];
        m_max3Limit = limits[1];
        m_max2Limit = limits[2];
    }
}

void CMatchSession::GetTotalInkLimits(double limits[3]) const
{
    limits[0] = m_max4Limit;
    limits[1] = m_max3Limit;
    limits[2] = m_max2Limit;
}

void CMatchSession::SetCustomPaperSize(int width, int height)
{
    m_customPaperWidth = width;
    m_customPaperHeight = height;
}

} // namespace norvane
