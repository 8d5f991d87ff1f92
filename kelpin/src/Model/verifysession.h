// The verification program's session model: one object per process holding
// what the run knows about the job and the user's choices, from the command
// line to the results. Pages, the job data provider, the worker threads and
// the verification engine read and write it directly.
//
// Five flags are the hand-over points between the main thread and the
// workers; each has its own mutex, held only for the single read or write.
// Every other member is unguarded: a worker writes its results before it
// sets its flag, and the other side reads them only after it saw the flag.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include <wx/string.h>

#include "colour-math/colourmath.h"

namespace kelpin {

// Test indexes (keys of the test maps).
enum TestIndex
{
    TEST_CMYK_THEORETICAL = 0,
    TEST_RGB_THEORETICAL = 1,
    TEST_CMYK_MATCHING = 2,
    TEST_RGB_MATCHING = 3,
    TEST_OUTPUT_PROFILE = 4,
    TEST_PRINTER_REPEATABILITY = 5,
    TEST_DEVICE_REPEATABILITY = 6,
    TEST_DEVICE_REPEATABILITY_SECOND = 7,
};

class CVerifySession
{
public:
    // The process's model, created on first use and destroyed at exit; use
    // after destruction throws std::logic_error("Dead Reference Detected").
    static CVerifySession &Instance();

    CVerifySession() = default;
    CVerifySession(const CVerifySession &) = delete;
    CVerifySession &operator=(const CVerifySession &) = delete;

    wxString GetJobId() const { return m_jobId; }
    void SetJobId(const wxString &value) { m_jobId = value; }
    wxString GetWorkJobId() const { return m_workJobId; }
    void SetWorkJobId(const wxString &value) { m_workJobId = value; }
    // Decimal wxWidgets 2.8 language code.
    wxString GetLanguageId() const { return m_languageId; }
    void SetLanguageId(const wxString &value) { m_languageId = value; }
    wxString GetServerIp() const { return m_serverIp; }
    void SetServerIp(const wxString &value) { m_serverIp = value; }
    wxString GetUserName() const { return m_userName; }
    void SetUserName(const wxString &value) { m_userName = value; }
    // Passed only to the server's login; never shown, logged or written.
    const wxString &GetPassword() const { return m_password; }
    void SetPassword(const wxString &value) { m_password = value; }
    // Overwrites the password where it lies and empties it (after the last
    // login).
    void ClearPassword();
    wxString GetPageSize() const { return m_pageSize; }
    void SetPageSize(const wxString &value) { m_pageSize = value; }
    wxString GetMediaType() const { return m_mediaType; }
    void SetMediaType(const wxString &value) { m_mediaType = value; }
    wxString GetSelectedMedia() const { return m_selectedMedia; }
    void SetSelectedMedia(const wxString &value) { m_selectedMedia = value; }
    wxString GetJobTitle() const { return m_jobTitle; }
    void SetJobTitle(const wxString &value) { m_jobTitle = value; }
    wxString GetServerName() const { return m_serverName; }
    void SetServerName(const wxString &value) { m_serverName = value; }
    // The job's profiles: the profile fetch worker sets them while the
    // pages may read them, so they are guarded like the ready flag.
    wxString GetOutputProfileFile() const;
    void SetOutputProfileFile(const wxString &value);
    wxString GetCmykSimProfileFile() const;
    void SetCmykSimProfileFile(const wxString &value);
    wxString GetRgbSimProfileFile() const;
    void SetRgbSimProfileFile(const wxString &value);

    // The guarded flags.
    bool IsJobTaskRunning() const;
    void SetJobTaskRunning(bool value);
    bool IsJobAttributesReady() const;
    void SetJobAttributesReady(bool value);
    bool IsPrinterTestFinished() const;
    void SetPrinterTestFinished(bool value);
    bool AreProfilesReady() const;
    void SetProfilesReady(bool value);
    bool IsPrinting() const;
    void SetPrinting(bool value);

    bool HasPrinterTestData() const { return m_printerTestData; }
    void SetPrinterTestData(bool value) { m_printerTestData = value; }
    bool IsMixedMedia() const { return m_mixedMedia; }
    void SetMixedMedia(bool value) { m_mixedMedia = value; }
    // 2: the theoretical test applies; 1: it does not. Atomic: the job
    // attributes' callback thread sets them while the settings page may
    // read them.
    int GetCmykTheoreticalState() const { return m_cmykTheoreticalState; }
    void SetCmykTheoreticalState(int value) { m_cmykTheoreticalState = value; }
    int GetRgbTheoreticalState() const { return m_rgbTheoreticalState; }
    void SetRgbTheoreticalState(int value) { m_rgbTheoreticalState = value; }
    // Measurement page kind 0 to 6. Atomic: the printing worker sets it
    // while the printer test's property copy may read it.
    int GetPageKind() const { return m_pageKind; }
    void SetPageKind(int value) { m_pageKind = value; }
    bool IsSecondDeviceRun() const { return m_secondDeviceRun; }
    void SetSecondDeviceRun(bool value) { m_secondDeviceRun = value; }
    // 1 dE ab, 2 dE CMC, 3 dE 94, 4 dE 2000.
    int GetDeltaEMethodCode() const { return m_deltaEMethodCode; }
    void SetDeltaEMethodCode(int value) { m_deltaEMethodCode = value; }
    int GetServerCalibrationVersion() const { return m_serverCalibrationVersion; }
    void SetServerCalibrationVersion(int value) { m_serverCalibrationVersion = value; }
    bool IsServerVersionOk() const { return m_serverVersionOk; }
    void SetServerVersionOk(bool value) { m_serverVersionOk = value; }
    int GetChartRows() const { return m_chartRows; }
    void SetChartRows(int value) { m_chartRows = value; }
    int GetChartColumns() const { return m_chartColumns; }
    void SetChartColumns(int value) { m_chartColumns = value; }

    std::map<int, bool> GetTestSelection() const { return m_testSelection; }
    void SetTestSelection(const std::map<int, bool> &value) { m_testSelection = value; }
    std::map<int, wxString> GetPageReferenceFiles() const { return m_pageReferenceFiles; }
    void SetPageReferenceFile(int pageKind, const wxString &file) { m_pageReferenceFiles[pageKind] = file; }
    // The statistics record of a test's last evaluation (copied whole; the
    // arrays it points to belong to whoever filled it). A zeroed record for
    // a test never evaluated.
    tagMeasuredDataRecord GetTestStatistics(int test) const;
    void SetTestStatistics(int test, const tagMeasuredDataRecord &record) { m_testStatistics[test] = record; }
    // The state of a test; reading a test never set inserts it with 0.
    int GetTestState(int test) { return m_testStates[test]; }
    void SetTestState(int test, int state) { m_testStates[test] = state; }
    std::map<wxString, wxString> GetInstrumentOptions() const { return m_instrumentOptions; }
    void SetInstrumentOptions(const std::map<wxString, wxString> &value) { m_instrumentOptions = value; }

    wxString GetInstrument() const { return m_instrument; }
    void SetInstrument(const wxString &value) { m_instrument = value; }
    // The run's date, "yyyy-mm-ddThh:mm:ss"; the timestamp is its digits
    // without separators.
    wxString GetTestDate() const { return m_testDate; }
    void SetTestDate(const wxString &value);
    wxString GetTestTimestamp() const { return m_testTimestamp; }
    wxString GetRgbSourceProfile() const { return m_rgbSourceProfile; }
    void SetRgbSourceProfile(const wxString &value) { m_rgbSourceProfile = value; }
    wxString GetCmykSourceProfile() const { return m_cmykSourceProfile; }
    void SetCmykSourceProfile(const wxString &value) { m_cmykSourceProfile = value; }
    wxString GetOutputProfile() const { return m_outputProfile; }
    void SetOutputProfile(const wxString &value) { m_outputProfile = value; }
    wxString GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(const wxString &value) { m_deviceId = value; }

private:
    wxString m_jobId;
    wxString m_workJobId;
    wxString m_languageId;
    wxString m_serverIp;
    wxString m_userName;
    wxString m_password;
    wxString m_pageSize;
    wxString m_mediaType;
    wxString m_selectedMedia;
    wxString m_jobTitle;
    wxString m_serverName;
    mutable std::mutex m_jobTaskMutex;
    bool m_jobTaskRunning = true;
    mutable std::mutex m_jobAttributesMutex;
    bool m_jobAttributesReady = false;
    mutable std::mutex m_printerTestMutex;
    bool m_printerTestFinished = true;
    bool m_printerTestData = false;
    mutable std::mutex m_profilesMutex; // guards the four below
    bool m_profilesReady = false;
    wxString m_outputProfileFile;
    wxString m_cmykSimProfileFile;
    wxString m_rgbSimProfileFile;
    bool m_mixedMedia = false;
    std::atomic<int> m_cmykTheoreticalState{2};
    std::atomic<int> m_rgbTheoreticalState{2};
    std::atomic<int> m_pageKind{0};
    std::map<int, bool> m_testSelection;
    std::map<int, wxString> m_pageReferenceFiles;
    std::map<int, tagMeasuredDataRecord> m_testStatistics;
    mutable std::mutex m_printingMutex;
    bool m_printing = true;
    wxString m_instrument;
    bool m_secondDeviceRun = false;
    std::map<int, int> m_testStates;
    std::map<wxString, wxString> m_instrumentOptions;
    wxString m_testDate;
    wxString m_testTimestamp;
    wxString m_rgbSourceProfile;
    wxString m_cmykSourceProfile;
    wxString m_outputProfile;
    int m_deltaEMethodCode = 0;
    int m_serverCalibrationVersion = 0;
    bool m_serverVersionOk = false;
    wxString m_deviceId;
    int m_chartRows = 0;
    int m_chartColumns = 0;
};

} // namespace kelpin
