// The one matching session of the program: which workflow runs, which
// printers on which servers take part, the files produced for each of them,
// the measuring and profile settings, the proofing-server details and the
// flags by which the wizard pages and the two profile threads tell one
// another how far the work has come.
//
// CMatchSession is a process-wide object (CMatchSession::Instance), created
// on first use and destroyed at exit; using it after its destruction throws
// std::logic_error("Dead Reference Detected"). It has no internal locking:
// the main thread owns it. The save-done and optimise-done flags are the
// only state shared with worker threads; they are read and written only
// while holding their own mutex (LockSaveMutex / LockOptimizeMutex), never
// both at once. Worker threads copy everything else they need before they
// start.
//
// Per-printer maps are keyed by printer id; a lookup of an unknown id
// answers an empty string. String getters answer copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include <wx/arrstr.h>
#include <wx/dynlib.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "norvane/core/printerrecord.h"

class CProfileDataSet;

namespace norvane {

enum enumWorkflowMode
{
    WORKFLOW_NEW_CALIBRATION = 0,    // new common calibration
    WORKFLOW_RESUME_MEASURING = 1,   // resume a measuring session
    WORKFLOW_NEW_DEVICE_LINK = 2,    // new device link
    WORKFLOW_UPDATE_CALIBRATION = 3, // update a common calibration
};

// The number of warm-up pages the print-patches page offers.
inline constexpr int kMinWarmUpPages = 1;
inline constexpr int kMaxWarmUpPages = 100;

// Instrument options, filled by the instrument-settings dialog and written
// into chart target files.
struct MeasureSettings
{
    std::int32_t measurementCondition = -1; // -1 not set, 0 M0, 1 M1, 2 M2
    bool optionFlagA = false;
    bool lowResolution = false;
    bool zebraRulerMode = false;
    std::int32_t deviceMode = -1;   // 0..2
    std::int32_t positioning = -1;  // 0..1
    std::int32_t measuringType = -1; // 0..2
    std::int32_t repeatCount = 1;
    std::int32_t aperture = -1; // 0 "2", 1 "6", 2 "8"
    bool optionFlagB = false;
    bool networkDevice = false; // only then is deviceAddress written
    wxString deviceAddress;
    std::int32_t isisXlFormat = 0; // bool held in 32 bits
};

// The current session's working folder below the user's documents folder,
// "<documents>/Halvo Lumora 4/Norvane/<session name>/", with a final
// separator; missing folders on the way are created. Empty when the
// session name is empty or not usable as one folder name (a separator, a
// NUL, "." or "..", see IsSafePathPart), or when the documents folder cannot be found.
wxString GetSessionDataFolder();
// The same for a given session name.
wxString GetSessionDataFolder(const wxString &sessionName);

class CMatchSession
{
public:
    // The session; created on first use.
    static CMatchSession &Instance();

    // The Cambrow library is loaded from the program folder by its
    // platform name; the second form loads it from the given path.
    CMatchSession();
    explicit CMatchSession(const wxString &cambrowLibraryPath);
    // A session that only holds values (a saved session file read back):
    // it loads no Cambrow library.
    struct ValuesOnly {};
    explicit CMatchSession(ValuesOnly);
    ~CMatchSession();

    CMatchSession(const CMatchSession &) = delete;
    CMatchSession &operator=(const CMatchSession &) = delete;

    // Starts a new session; workflow mode, target profile type, device-link
    // fields, session counter, session printer kind, current measurement
    // file and instrument options keep their values.
    void Reset();

    // Workflow and progress.
    void SetWorkflowMode(int mode) { m_workflowMode = mode; }
    int GetWorkflowMode() const { return m_workflowMode; }
    void SetTargetProfileType(int type) { m_targetProfileType = type; } // 0 output, 5 device link
    int GetTargetProfileType() const { return m_targetProfileType; }
    void SetSessionName(const wxString &name) { m_sessionName = name; }
    wxString GetSessionName() const { return m_sessionName; }
    void IncrementSessionCount() { ++m_sessionCount; }
    int GetSessionCount() const { return m_sessionCount; }
    void SetCalibSetName(const wxString &name) { m_calibSetName = name; }
    wxString GetCalibSetName() const { return m_calibSetName; }
    void SetCalibWorkflowDone(bool done) { m_calibWorkflowDone = done; }
    bool GetCalibWorkflowDone() const { return m_calibWorkflowDone; }
    void SetRurirezuWorkflowDone(bool done) { m_rurirezuWorkflowDone = done; }
    bool IsRurirezuWorkflowDone() const { return m_rurirezuWorkflowDone; }
    void SetSessionComplete(bool complete) { m_sessionComplete = complete; }
    bool IsSessionComplete() const { return m_sessionComplete; }
    void SetSavedAndQuit(bool saved) { m_savedAndQuit = saved; }
    bool IsSavedAndQuit() const { return m_savedAndQuit; }
    void SetCalibSummaryShown(bool shown) { m_calibSummaryShown = shown; }
    bool IsCalibSummaryShown() const { return m_calibSummaryShown; }
    void SetRurirezuSummaryShown(bool shown) { m_rurirezuSummaryShown = shown; }
    bool IsRurirezuSummaryShown() const { return m_rurirezuSummaryShown; }
    // Records that the session file of the current session name exists but
    // failed to read. Until the next Reset, no save writes over that file
    // (CMatchHelper::WriteSessionFile) and no clean-up removes its folder
    // (CMatchHelper::RemoveUnsavedSessionFolder).
    void MarkSessionFileUnreadable() { m_unreadableSessionName = m_sessionName; }
    // True when `sessionName` is the session whose file failed to read.
    bool IsSessionFileUnreadable(const wxString &sessionName) const
    {
        return !sessionName.empty() && sessionName == m_unreadableSessionName;
    }
    bool IsSessionFileUnreadable() const { return IsSessionFileUnreadable(m_sessionName); }

    // The staging folder of an Update of this saved session (workflow 3):
    // made and recorded by SessionWorkingFolder (updatestaging.h), it holds
    // the Update's charts, label, warm-up page, job properties and
    // measurements until the new calibration is sent. Empty when none is
    // open. Reset removes it (DiscardUpdateStaging).
    void SetUpdateStagingFolder(const wxString &folder) { m_updateStagingFolder = folder; }
    wxString GetUpdateStagingFolder() const { return m_updateStagingFolder; }
    // Set when files of a printer whose server took the Update could not
    // be put in place: the staging folder then holds the only copy of
    // them and is never removed, only forgotten (DiscardUpdateStaging).
    void SetKeepUpdateStaging(bool keep) { m_keepUpdateStaging = keep; }
    bool KeepsUpdateStaging() const { return m_keepUpdateStaging; }
    // The path the session file records for `path`: a file of the staging
    // folder under the session folder, where it lies once the Update is
    // sent (or, while it is not, the saved session's own file of that
    // name); any other path as it is.
    wxString SessionFilePath(const wxString &path) const;

    // Session printer.
    void SetPrinter(CPrinterRecord printer);
    wxString GetPrinterName() const;
    wxString GetPrinterServer() const;
    void SetPrinterModel(const wxString &model);
    wxString GetPrinterModel() const;
    void SetPrinterManufacturer(const wxString &manufacturer);
    wxString GetPrinterManufacturer() const;
    // Sets the session printer kind and the record's kind.
    void SetPrinterKind(int kind);
    // 3 when the session printer kind is 3 and the record's kind is neither
    // 1 nor 2; otherwise the record's kind.
    int GetPrinterKind() const;
    // The four standard sizes (codes 1..4, width and height 0) for a
    // proofing server (kind 3); otherwise a copy of the record's list.
    PaperSizeArray GetPaperSizes() const;
    // Tracking id, then "_" and the translated model when there is a model
    // (for a proofing server the proofing-server model with "/" as "_").
    wxString GetDefaultProfileName() const;

    // Printers of the session and of the calibration set.
    void SetPrinterIds(const wxArrayString &ids) { m_printerIds = ids; }
    wxArrayString GetPrinterIds() const { return m_printerIds; }
    void SetPrinterNames(const wxArrayString &names) { m_printerNames = names; }
    wxArrayString GetPrinterNames() const { return m_printerNames; }
    void SetServerNames(const wxArrayString &names) { m_serverNames = names; }
    wxArrayString GetServerNames() const { return m_serverNames; }
    // Insert operations put the entry at `index`; an index past the end
    // appends.
    void InsertPrinterIdCalset(const wxString &id, size_t index);
    void InsertServerNameCalset(const wxString &name, size_t index);
    void InsertPrinterNameCalset(const wxString &name, size_t index);
    void SetPrinterIdsCalset(const wxArrayString &ids) { m_printerIdsCalset = ids; }
    void SetServerNamesCalset(const wxArrayString &names) { m_serverNamesCalset = names; }
    void SetPrinterNamesCalset(const wxArrayString &names) { m_printerNamesCalset = names; }
    wxArrayString GetPrinterIdsCalset() const { return m_printerIdsCalset; }
    wxArrayString GetServerNamesCalset() const { return m_serverNamesCalset; }
    wxArrayString GetPrinterNamesCalset() const { return m_printerNamesCalset; }
    void ClearPrinterIdsCalset() { m_printerIdsCalset.Clear(); }
    void ClearServerNamesCalset() { m_serverNamesCalset.Clear(); }
    void ClearPrinterNamesCalset() { m_printerNamesCalset.Clear(); }

    // Profiles.
    void SetOutputProfileNames(const wxArrayString &names) { m_outputProfileNames = names; }
    wxArrayString GetOutputProfileNames() const { return m_outputProfileNames; }
    void SetOutputProfileIds(const wxArrayString &ids) { m_outputProfileIds = ids; }
    wxArrayString GetOutputProfileIds() const { return m_outputProfileIds; }
    void SetOutputProfilePaths(const wxArrayString &paths) { m_outputProfilePaths = paths; }
    wxArrayString GetOutputProfilePaths() const { return m_outputProfilePaths; }
    void SetSourceProfileName(const wxString &name) { m_sourceProfileName = name; }
    wxString GetSourceProfileName() const { return m_sourceProfileName; }
    void SetSourceProfilePath(const wxString &path) { m_sourceProfilePath = path; }
    wxString GetSourceProfilePath() const { return m_sourceProfilePath; }
    void SetDeviceLinkNames(const wxArrayString &names) { m_deviceLinkNames = names; }
    wxArrayString GetDeviceLinkNames() const { return m_deviceLinkNames; }
    void SetDeviceLinkDescription(const wxString &text) { m_deviceLinkDescription = text; }
    wxString GetDeviceLinkDescription() const { return m_deviceLinkDescription; }
    void SetDeviceLinkFlags(int flags) { m_deviceLinkFlags = flags; } // 0x1 BPC, 0x20 automatic
    int GetDeviceLinkFlags() const { return m_deviceLinkFlags; }
    void SetSourceRenderingIntent(int intent) { m_sourceRenderingIntent = intent; }
    int GetSourceRenderingIntent() const { return m_sourceRenderingIntent; }
    void SetOutputRenderingIntent(int intent) { m_outputRenderingIntent = intent; }
    int GetOutputRenderingIntent() const { return m_outputRenderingIntent; }
    void SetTempProfilePath(const wxString &path) { m_tempProfilePath = path; }
    wxString GetTempProfilePath() const { return m_tempProfilePath; }
    void SetSavedProfilePath(const wxString &path) { m_savedProfilePath = path; }
    const wxString &GetSavedProfilePath() const { return m_savedProfilePath; }

    // Per-printer maps.
    void SetMediaType(const wxString &printerId, const wxString &value);
    wxString GetMediaType(const wxString &printerId) const;
    void SetOutputProfileId(const wxString &printerId, const wxString &value);
    wxString GetOutputProfileId(const wxString &printerId) const;
    void SetMeasGoalDesc(const wxString &printerId, const wxString &value);
    wxString GetMeasGoalDesc(const wxString &printerId) const;
    wxString GetJpXmlText(const wxString &printerId) const;
    void SetJpXmlPath(const wxString &printerId, const wxString &value);
    wxString GetJpXmlPath(const wxString &printerId) const;
    void SetCalibSetId(const wxString &printerId, const wxString &value);
    wxString GetCalibSetId(const wxString &printerId) const;
    void SetTempProfile(const wxString &printerId, const wxString &value);
    wxString GetTempProfile(const wxString &printerId) const;
    void SetOutputProfile(const wxString &printerId, const wxString &value);
    wxString GetOutputProfile(const wxString &printerId) const;

    // Writes `text` as UTF-8 (no byte-order mark) to "JPXML_<id>.xml" in
    // the session folder (in an Update, its staging folder:
    // SessionWorkingFolder), replacing the file only when the new one is
    // whole, and stores the text and the file's path under the id. The
    // text is stored even when no file can be written (an id or session
    // name that cannot be a file-name part, a full disk); the path is then
    // empty. False when no file was written.
    bool SaveJpXml(const wxString &printerId, const wxString &text);

    // Patch pages, charts and measurements.
    void InsertCalibPdf(const wxString &path, size_t index);
    void InsertCalibIt8FromTilwerk(const wxString &path, size_t index);
    void InsertRurirezuPdf(const wxString &path, size_t index);
    void InsertRurirezuIt8FromTilwerk(const wxString &path, size_t index);
    void InsertCalibIt8Measured(const wxString &path, size_t index);
    void InsertRurirezuIt8Measured(const wxString &path, size_t index);
    void SetCalibPDFs(const wxArrayString &list) { m_calibPdfs = list; }
    void SetCalibChartIT8s(const wxArrayString &list) { m_calibChartIt8s = list; }
    void SetRurirezuPDFs(const wxArrayString &list) { m_rurirezuPdfs = list; }
    void SetRurirezuChartIT8s(const wxArrayString &list) { m_rurirezuChartIt8s = list; }
    void SetCalibIT8sMeasured(const wxArrayString &list) { m_calibIt8sMeasured = list; }
    void SetRurirezuIT8sMeasured(const wxArrayString &list) { m_rurirezuIt8sMeasured = list; }
    wxArrayString GetCalibPDFs() const { return m_calibPdfs; }
    wxArrayString GetCalibChartIT8s() const { return m_calibChartIt8s; }
    wxArrayString GetRurirezuPDFs() const { return m_rurirezuPdfs; }
    wxArrayString GetRurirezuChartIT8s() const { return m_rurirezuChartIt8s; }
    wxArrayString GetCalibIT8sMeasured() const { return m_calibIt8sMeasured; }
    wxArrayString GetRurirezuIT8sMeasured() const { return m_rurirezuIt8sMeasured; }
    void ClearCalibPDFs() { m_calibPdfs.Clear(); }
    void ClearCalibChartIT8s() { m_calibChartIt8s.Clear(); }
    void ClearRurirezuPDFs() { m_rurirezuPdfs.Clear(); }
    void ClearRurirezuChartIT8s() { m_rurirezuChartIt8s.Clear(); }
    void ClearCalibIT8sMeasured() { m_calibIt8sMeasured.Clear(); }

    void SetWarmUpPageRequiredCalibration(bool required) { m_warmUpRequiredCalibration = required; }
    bool IsWarmUpPageRequiredCalibration() const { return m_warmUpRequiredCalibration; }
    void SetWarmUpPageRequiredRurirezu(bool required) { m_warmUpRequiredRurirezu = required; }
    bool IsWarmUpPageRequiredRurirezu() const { return m_warmUpRequiredRurirezu; }
    void SetNumWarmUpPagesCalibration(int count) { m_numWarmUpCalibration = count; }
    int GetNumWarmUpPagesCalibration() const { return m_numWarmUpCalibration; }
    void SetNumWarmUpPagesRurirezu(int count) { m_numWarmUpRurirezu = count; }
    int GetNumWarmUpPagesRurirezu() const { return m_numWarmUpRurirezu; }
    void SetWarmUpPagesPdfCalibration(const wxString &path) { m_warmUpPdfCalibration = path; }
    wxString GetWarmUpPagesPdfCalibration() const { return m_warmUpPdfCalibration; }
    void SetWarmUpPagesPdfRurirezu(const wxString &path) { m_warmUpPdfRurirezu = path; }
    wxString GetWarmUpPagesPdfRurirezu() const { return m_warmUpPdfRurirezu; }

    void SetPatchPdfPageSize(int width, int height);
    int GetPatchPdfPageWidth() const { return m_patchPdfPageWidth; }
    int GetPatchPdfPageHeight() const { return m_patchPdfPageHeight; }
    void SetPatchImageType(int type) { m_patchImageType = type; } // 0 bitmap, 1 vector
    int GetPatchImageType() const { return m_patchImageType; }
    void SetTrackingId(const wxString &id) { m_trackingId = id; }
    wxString GetTrackingId() const { return m_trackingId; }
    void SetPatchTrackingId(const wxString &id) { m_patchTrackingId = id; }
    wxString CopyTrackingId() const { return m_patchTrackingId; }
    // A new tracking id of the current date and time; always true.
    bool NewTrackingId(wxString &id) const;
    wxString &SetMeasurementFile(const wxString &path) { return m_measurementFile = path; }
    wxString GetMeasurementFile() const { return m_measurementFile; }
    void SetMeasurementInfoXml(const wxString &text) { m_measurementInfoXml = text; }
    wxString GetMeasurementInfoXml() const { return m_measurementInfoXml; }
    void SetInstrument(int instrument) { m_instrument = instrument; }
    int GetInstrument() const { return m_instrument; }
    void SetInstrumentMode(int layout) { m_instrumentMode = layout; }
    int GetInstrumentMode() const { return m_instrumentMode; }
    void SetInstrumentOptions(const MeasureSettings &options) { m_instrumentOptions = options; }
    MeasureSettings GetInstrumentOptions() const { return m_instrumentOptions; }
    void SetHasEpsonInstrument(bool has) { m_hasEpsonInstrument = has; }
    bool HasEpsonInstrument() const { return m_hasEpsonInstrument; }
    void SetHasHpInstrument(bool has) { m_hasHpInstrument = has; }
    bool HasHpInstrument() const { return m_hasHpInstrument; }
    void SetHasCanonInstrument(bool has) { m_hasCanonInstrument = has; }
    bool HasCanonInstrument() const { return m_hasCanonInstrument; }
    // The N-colour flag: the ink set has inks beyond CMYK.
    void SetNColorMode(bool nColor) { m_nColorMode = nColor; }
    bool GetAutoAdvance() const { return m_nColorMode; }
    void SetColorSpace(int code) { m_colorSpace = code; }
    int GetColorSpace() const { return m_colorSpace; }

    // Profile settings.
    CProfileDataSet *GetDataSet() const { return m_dataSet; }
    // The data set's largest ink sums for four, three and two inks.
    int GetInkLimitsFromDataSet(double limits[3]) const;
    int SetInkLimitsInDataSet(double max4, double max3, double max2);
    // Copies the data set's three ink sums into the session's limits.
    void ReadInkLimitsFromDataSet();
    void SetMax4Limit(double percent) { m_max4Limit = percent; }
    double GetMax4Limit() const { return m_max4Limit; }
    void SetMax3Limit(double percent) { m_max3Limit = percent; }
    double GetMax3Limit() const { return m_max3Limit; }
    void SetMax2Limit(double percent) { m_max2Limit = percent; }
    double GetMax2Limit() const { return m_max2Limit; }
    // limits[0] four inks, [1] three inks, [2] two inks.
    void GetTotalInkLimits(double limits[3]) const;

    void SetExtraInk1Limit(int percent) { m_extraInks[0].limit = percent; }
    int GetExtraInk1Limit() const { return m_extraInks[0].limit; }
    void SetExtraInk1Purity(int percent) { m_extraInks[0].purity = percent; }
    int GetExtraInk1Purity() const { return m_extraInks[0].purity; }
    void SetExtraInk1Gamma(float gamma) { m_extraInks[0].gamma = gamma; }
    float GetExtraInk1Gamma() const { return m_extraInks[0].gamma; }
    void SetExtraInk2Limit(int percent) { m_extraInks[1].limit = percent; }
    int GetExtraInk2Limit() const { return m_extraInks[1].limit; }
    void SetExtraInk2Purity(int percent) { m_extraInks[1].purity = percent; }
    int GetExtraInk2Purity() const { return m_extraInks[1].purity; }
    void SetExtraInk2Gamma(float gamma) { m_extraInks[1].gamma = gamma; }
    float GetExtraInk2Gamma() const { return m_extraInks[1].gamma; }
    void SetExtraInk3Limit(int percent) { m_extraInks[2].limit = percent; }
    int GetExtraInk3Limit() const { return m_extraInks[2].limit; }
    void SetExtraInk3Purity(int percent) { m_extraInks[2].purity = percent; }
    int GetExtraInk3Purity() const { return m_extraInks[2].purity; }
    void SetExtraInk3Gamma(float gamma) { m_extraInks[2].gamma = gamma; }
    float GetExtraInk3Gamma() const { return m_extraInks[2].gamma; }

    void SetExpertSettingsName(const wxString &name) { m_expertSettingsName = name; }
    wxString GetExpertSettingsName() const { return m_expertSettingsName; }
    void SetPrintUncalibrated(bool value) { m_printUncalibrated = value; }
    bool GetPrintUncalibrated() const { return m_printUncalibrated; }
    void SetIncludeServerCalibration(bool value) { m_includeServerCalibration = value; }
    bool GetIncludeServerCalibration() const { return m_includeServerCalibration; }
    void SetQLPTCalibration(bool value) { m_qlptCalibration = value; }
    bool GetQLPTCalibration() const { return m_qlptCalibration; }
    void SetOptimizeProfile(bool value) { m_optimizeProfile = value; }
    bool IsOptimizeProfile() const { return m_optimizeProfile; }

    // Proofing-server workflow.
    void SetZPServerName(const wxString &v) { m_zpServerName = v; }
    wxString GetZPServerName() const { return m_zpServerName; }
    void SetZPServerDevice(const wxString &v) { m_zpServerDevice = v; }
    wxString GetZPServerDevice() const { return m_zpServerDevice; }
    void SetZPPrinterName(const wxString &v) { m_zpPrinterName = v; }
    wxString GetZPPrinterName() const { return m_zpPrinterName; }
    void SetZPPrinterModel(const wxString &v) { m_zpPrinterModel = v; }
    wxString GetZPPrinterModel() const { return m_zpPrinterModel; }
    void SetZPPrinterManufacturer(const wxString &v) { m_zpPrinterManufacturer = v; }
    wxString GetZPPrinterManufacturer() const { return m_zpPrinterManufacturer; }
    void SetZPCalibrationSet(const wxString &v) { m_zpCalibrationSet = v; }
    wxString GetZPCalibrationSet() const { return m_zpCalibrationSet; }

    // Thread coordination. The done flags are read and written only while
    // holding their mutex.
    void LockSaveMutex() { m_saveMutex.Lock(); }
    void UnlockSaveMutex() { m_saveMutex.Unlock(); }
    void SetSaveProfileDone(bool done) { m_saveProfileDone = done; }
    bool IsSaveProfileDone() const { return m_saveProfileDone; }
    wxMutexError LockOptimizeMutex() { return m_optimizeMutex.Lock(); }
    wxMutexError UnlockOptimizeMutex() { return m_optimizeMutex.Unlock(); }
    // The optimiser thread writes the flag while the user-interface thread
    // reads it without the mutex.
    void SetOptimizeDone(bool done) { m_optimizeDone.store(done); }
    bool IsOptimizeDone() const { return m_optimizeDone.load(); }

    // Cambrow session.
    wxDynamicLibrary *GetCambrowLibrary() const { return m_cambrowLibrary; }
    bool IsCambrowOpen() const { return m_cambrowOpen; }

    // Values stored for the pages and not read back.
    void SetMeasurementsSpectral(bool v) { m_measurementsSpectral = v; }
    void SetInstrumentFilterText(const wxString &v) { m_instrumentFilterText = v; }
    void SetPatchLabel(const wxString &v) { m_patchLabel = v; }
    void SetPatchLabel2(const wxString &v) { m_patchLabel2 = v; }
    void SetPaperSizeCode(int code) { m_paperSizeCode = code; } // 1 A4, 2 Letter, 3 A3, 4 Tabloid, -1 custom
    void SetPaperSize(const PaperSizeEntry &entry) { m_paperSize = entry; }
    void SetCustomPaperSize(int width, int height);
    void SetPaperSizeChoice(const wxString &v) { m_paperSizeChoice = v; }
    void SetPatchPageCount(int count) { m_patchPageCount = count; }
    void SetSelectionState(int state) { m_selectionState = state; }
    void SetOutputProfileSelection(const wxString &v) { m_outputProfileSelection = v; }
    void SetHasMeasurementFile(bool v) { m_hasMeasurementFile = v; }
    void SetNColorSetup(bool v) { m_nColorSetup = v; }
    bool GetNColorSetup() const { return m_nColorSetup; }

    // Values that only construction and Reset give.
    int GetPrinterKindOverride() const { return 0; }
    wxString GetCambrowArgument() const { return wxString(); }
    bool IsGoalFromTicket() const { return false; }
    int GetZPQueryId() const { return 0; }
    int GetPresetChoiceIndex() const { return 0; }
    int GetPatchImagePreset() const { return 0; }
    bool GetBackLocked() const { return false; }
    wxString GetCalibrationSetFolder() const { return wxString(); }
    wxString GetSaveProfileName() const { return wxString(); }
    wxArrayString GetDeviceLinkSessionNames() const { return wxArrayString(); }

private:
    typedef std::map<wxString, wxString> StringMap;

    struct ExtraInk
    {
        int limit = 100;
        int purity = 100;
        float gamma = 1.0f;
    };

    void OpenCambrow();
    static wxString LookUp(const StringMap &map, const wxString &printerId);

    CPrinterRecord m_printer;

    wxString m_sessionName;
    wxString m_unreadableSessionName;
    wxString m_updateStagingFolder;
    bool m_keepUpdateStaging = false;
    wxString m_calibSetName;
    wxString m_sourceProfileName;
    wxString m_sourceProfilePath;
    wxString m_deviceLinkDescription;
    wxString m_tempProfilePath;
    wxString m_savedProfilePath;
    wxString m_warmUpPdfCalibration;
    wxString m_warmUpPdfRurirezu;
    wxString m_trackingId;
    wxString m_patchTrackingId;
    wxString m_measurementFile;
    wxString m_measurementInfoXml;
    wxString m_expertSettingsName;
    wxString m_zpServerName;
    wxString m_zpServerDevice;
    wxString m_zpPrinterName;
    wxString m_zpPrinterModel;
    wxString m_zpPrinterManufacturer;
    wxString m_zpCalibrationSet;
    wxString m_instrumentFilterText;
    wxString m_patchLabel;
    wxString m_patchLabel2;
    wxString m_paperSizeChoice;
    wxString m_outputProfileSelection;
    wxString m_cambrowLibraryPath;

    wxMutex m_saveMutex{wxMUTEX_DEFAULT};
    wxMutex m_optimizeMutex{wxMUTEX_DEFAULT};

    MeasureSettings m_instrumentOptions;

    wxArrayString m_printerIds;
    wxArrayString m_printerNames;
    wxArrayString m_serverNames;
    wxArrayString m_printerIdsCalset;
    wxArrayString m_serverNamesCalset;
    wxArrayString m_printerNamesCalset;
    wxArrayString m_outputProfileNames;
    wxArrayString m_outputProfileIds;
    wxArrayString m_outputProfilePaths;
    wxArrayString m_deviceLinkNames;
    wxArrayString m_calibPdfs;
    wxArrayString m_calibChartIt8s;
    wxArrayString m_rurirezuPdfs;
    wxArrayString m_rurirezuChartIt8s;
    wxArrayString m_calibIt8sMeasured;
    wxArrayString m_rurirezuIt8sMeasured;

    StringMap m_mediaTypes;
    StringMap m_outputProfileIdMap;
    StringMap m_measGoalDescs;
    StringMap m_jpXmlTexts;
    StringMap m_jpXmlPaths;
    StringMap m_calibSetIds;
    StringMap m_tempProfiles;
    StringMap m_outputProfiles;

    int m_workflowMode = 0;
    int m_targetProfileType = 0;
    int m_sessionCount = 0;
    int m_printerKind = 0;
    int m_deviceLinkFlags = 0;
    int m_sourceRenderingIntent = 0;
    int m_outputRenderingIntent = 0;

    bool m_calibWorkflowDone = false;
    bool m_rurirezuWorkflowDone = false;
    bool m_sessionComplete = false;
    bool m_savedAndQuit = false;
    bool m_calibSummaryShown = false;
    bool m_rurirezuSummaryShown = false;

    bool m_warmUpRequiredCalibration = false;
    bool m_warmUpRequiredRurirezu = false;
    int m_numWarmUpCalibration = 1;
    int m_numWarmUpRurirezu = 1;
    int m_patchPdfPageWidth = 0;
    int m_patchPdfPageHeight = 0;
    int m_patchImageType = 0;
    int m_instrument = 0;
    int m_instrumentMode = 5;
    bool m_hasEpsonInstrument = false;
    bool m_hasHpInstrument = false;
    bool m_hasCanonInstrument = false;
    bool m_nColorMode = false;
    int m_colorSpace = 0;

    double m_max4Limit = 0.0;
    double m_max3Limit = 0.0;
    double m_max2Limit = 0.0;
    ExtraInk m_extraInks[3];
    bool m_printUncalibrated = false;
    bool m_includeServerCalibration = false;
    bool m_qlptCalibration = false;
    bool m_optimizeProfile = false;

    bool m_saveProfileDone = false;
    std::atomic<bool> m_optimizeDone{false};

    bool m_measurementsSpectral = false;
    int m_paperSizeCode = 1;
    PaperSizeEntry m_paperSize;
    int m_customPaperWidth = 2000;
    int m_customPaperHeight = 2000;
    int m_patchPageCount = 1;
    int m_selectionState = 0;
    bool m_hasMeasurementFile = false;
    bool m_nColorSetup = false;

    wxDynamicLibrary *m_cambrowLibrary = nullptr;
    bool m_cambrowOpen = false;
    CProfileDataSet *m_dataSet = nullptr;
};

} // namespace norvane
