// The verification program's only print-server client: login, the server
// sessions, the work job made from the customer's job, job checks, the
// property copy onto printed jobs, printing a file, server profiles,
// localised values, page-manager tickets, the paper catalogue and the upload
// of results into dated server folders.
//
// Every server failure comes back as a non-zero result; every wait ends
// after a time limit (JobDataTiming). The job-management session that the
// workers share is used under the provider's lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "common-ui/ppdpaper.h"
#include "kelpin/src/Model/resultupload.h"
#include "kelpin/src/Model/workerevents.h"
#include "platform/Ambrel/ambrel.h"

namespace kelpin {

// Own result codes.
constexpr int kJobNotVerifiable = -104;    // OpenSessions: the job cannot be verified
constexpr int kJobNotFound = -105;         // OpenSessions: the server has no such job
constexpr int kPrintingStopped = -1304;    // PrintFile: the worker was asked to stop
constexpr int kPrintingIncomplete = -3;    // PrintFile: no transfer; ReleaseJob: no work job
constexpr int kNoTicket = -1;              // the job has no page-manager ticket
constexpr int kWaitTimedOut = -1005;       // an attribute wait reached its time limit
constexpr int kSavedProfileInvalid = -1006; // SaveServerProfile: bad size, short read or write

// Job type codes (GetJobType).
enum JobType
{
    JOB_TYPE_PCL = 0,
    JOB_TYPE_PAGE_TOO_SMALL = 2,
    JOB_TYPE_UNREADABLE = 3,
    JOB_TYPE_SUPPORTED = 4,
    JOB_TYPE_JPEG = 5,
};

// The smallest page a measurement page fits on (points).
constexpr int kMinPageWidth = 595;
constexpr int kMinPageHeight = 792;

// One media entry of a mixed-media job.
struct MediaRecord
{
    wxString mediaType;        // "KVMediaType:"
    wxString inputSlot;        // "InputSlot:"
    wxString pageSize;         // "PageSize:"
    int width = kMinPageWidth; // points
    int height = kMinPageHeight;
    wxString paperCatalogMid;  // "KVPCMID:"
    wxString paperCatalogName; // "KVPCName:"
    wxString printSize;        // "KVPrintSize:"
    wxString pageDelivery;     // "KVPageDelivery:"
    wxString firstPage;        // decimal page number; empty for a special page

    bool operator==(const MediaRecord &) const = default;
};

// What PrintFile needs of the printing worker.
class IPrintingWorker
{
public:
    virtual ~IPrintingWorker() = default;
    // True once the worker has been asked to stop.
    virtual bool IsCancelled() const = 0;
    // Has the main thread show `request` (posted as ID_MESSAGE_REQUEST).
    virtual void RequestMessage(const MessageBoxRequest &request) = 0;
};

// Pauses and time limits of the provider. Limits are counted in waited
// milliseconds (the sum of the pauses taken), so a test that shortens or
// records the pauses shortens the limits with them.
struct JobDataTiming
{
    int attributePollMs = 100;     // attribute waits poll the ready flag this often
    int attributeLimitMs = 120000; // ... and fail with kWaitTimedOut after this long
    int transferStallMs = 120000;  // PrintFile: progress unchanged this long -> -3
    int loginFailurePauseMs = 2000;
    int sessionPauseMs = 1000;     // after opening the job-management session
    int preparePauseMs = 2000;     // after job action 5
    int disconnectPauseMs = 2000;  // server not ready at logout
    // Takes every pause; empty: the thread sleeps.
    std::function<void(int ms)> sleep;
};

class JobDataProvider : public IResultUploader
{
public:
    // The program's provider (created on first use, destroyed at exit;
    // use after destruction throws std::logic_error "Dead Reference Detected").
    static JobDataProvider &Instance();

    JobDataProvider();
    ~JobDataProvider() override; // releases the work job and logs out
    JobDataProvider(const JobDataProvider &) = delete;
    JobDataProvider &operator=(const JobDataProvider &) = delete;

    void SetTiming(const JobDataTiming &timing);
    JobDataTiming GetTiming() const;

    // --- connection and job sessions -------------------------------------
    // Logs in with the session's server address, user name and password.
    int Connect();
    // Opens the sessions and makes the work job; kJobNotFound when the
    // server has no job of that id, kJobNotVerifiable when the job cannot
    // be verified.
    int OpenSessions();
    // Makes the work job from the customer job and waits for its attributes.
    int OpenJob();
    int OpenLocalisationSession();
    // True when the server's calibration version is at least 2 (or cannot
    // be read; `version` is then left alone).
    bool CheckServerVersion(int &version);
    int GetJobAttribute(const wxString &jobId, const wxString &key, wxString &value,
                        bool fallBack);
    // The key's default value; the lookup's failure when there is none.
    int GetAttributeDefault(const wxString &key, wxString &value);
    // Sets one attribute through a job-management session of its own.
    int SetJobAttribute(const wxString &jobId, const wxString &key, const wxString &value);
    // Sets "PrintedBy" to the session's user name.
    int SetPrintedBy(const wxString &jobId);
    void Disconnect();
    // The printer's name in a PPD file: its "*ShortNickName", else its
    // "*NickName", else its "*ModelName" (empty when it has none); false
    // when the file cannot be opened.
    static bool ReadPpdPrinterName(const wxString &path, wxString &name);
    // Fills the paper-size list from a PPD file; false when it cannot be read.
    bool ReadPaperSizes(const wxString &path);
    // Called when the work job's attribute request completes.
    void OnAttributesReady();
    // Copies the attribute list into the map and sets the theoretical states.
    void StoreJobAttributes();

    // --- job checks, properties and the work job --------------------------
    int GetJobType();
    int CheckJobPageSize();
    wxString GetJobPageSize();
    bool IsMixedMediaJob();
    // Appends the display names of the media to `names`; refills the map.
    void ReadMixedMediaRanges(wxArrayString &names);
    wxString GetMediaPageSize(const wxString &media);
    int CheckMediaPageSize(const wxString &media);
    bool UsesMediaDefinedProfile();
    // Remakes the work job for printing: its page range, processed again,
    // and a new work job made from it. 0 when done (or when there is no
    // work job); otherwise the refused call's result, the work job is left
    // as it was and `message` (when given) tells which server refused what.
    int PrepareJob(wxString *message = nullptr);
    // Copies the work job's properties onto `jobId` through `session`;
    // every attribute is set, and the first failure is returned with its
    // key in `refusedKey` (when given; empty when the work job's attributes
    // never arrived).
    int CopyJobProperties(JOBM_Session session, const wxString &jobId,
                          wxString *refusedKey = nullptr);
    int SetMediaProperties(JOBM_Session session, const wxString &jobId,
                           wxString *refusedKey = nullptr);
    // Disposes of the work job; kPrintingIncomplete (-3) without one.
    int ReleaseJob();

    // --- printing a file --------------------------------------------------
    // Sends the file to the server as a new job with the work job's
    // properties. A property the server refuses stops the print: the job is
    // cancelled, the worker is asked to show which server refused which
    // property, and the refusal's result is returned.
    int PrintFile(const wxString &path, IPrintingWorker &worker);
    // Switches the job's CMYK simulation off; the setting's result.
    int SetNoSimulation(const wxString &jobId);

    // --- profiles, localisation, tickets, paper catalogue, upload ---------
    int GetOutputProfileDescription(const wxString &profile, wxString &description);
    int MapDescriptionToProfile(const wxString &description, wxString &profile);
    int SaveServerProfile(const wxString &profile, const wxString &path);
    // Translates `value` in place into the program's language (the session's
    // language id, else the current locale's), retrying in English.
    int LocaliseServerValue(wxString &value);
    // The server's language code for a wxWidgets 2.8 language code.
    static wxString LocalisationCode(long wx28Language);
    // The ticket's media-defined output profile ("%" and its id).
    int GetTicketOutputProfile(const wxString &jobId, wxString &profile);
    int GetTicketCalibration(const wxString &jobId, wxString &name, wxString &dateTime);
    bool GetPaperCatalogMid(int &mediaId);
    bool PaperCatalogProfilesMatch(int mediaId);
    bool MediaHasPaperCatalogEntry(const wxString &media);
    int UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                      int retentionDays) override;

    // --- state --------------------------------------------------------------
    KVTM_Handle GetConnection() const;
    // The provider's job-management session; use it under GetLock().
    JOBM_Session GetJobSession() const;
    std::recursive_mutex &GetLock() const { return m_lock; }
    wxString GetWorkJobId() const;
    bool IsWorkJobReleased() const;
    wxString GetLastPrintedJobId() const;
    std::map<wxString, wxString> GetAttributeMap() const;
    std::vector<commonui::PpdPaperSize> GetPaperSizes() const;
    // True when OpenJob downloaded the server's printer description and
    // read its paper sizes.
    bool IsPrinterDescriptionLoaded() const;
    // The media record of a display name; false when there is none.
    bool FindMediaRecord(const wxString &media, MediaRecord &record) const;
    const std::vector<wxString> &GetExcludedKeys() const { return m_excludedKeys; }
    bool IsExcludedKey(const wxString &key) const;

private:
    struct Server; // the Ambrel records
    void Pause(int ms);
    int WaitForAttributes();

    mutable std::recursive_mutex m_lock;
    mutable std::mutex m_dataLock; // attribute map
    std::unique_ptr<Server> m_server;
    JobDataTiming m_timing;
    std::map<wxString, wxString> m_attributes;
    wxString m_workJobId;
    bool m_localisationOpen = false;
    bool m_workJobReleased = false;
    bool m_foldersPruned = false;
    bool m_printerDescriptionLoaded = false;
    wxString m_lastPrintedJobId;
    std::map<wxString, MediaRecord> m_media;
    std::vector<commonui::PpdPaperSize> m_paperSizes;
    std::vector<wxString> m_excludedKeys;
};

} // namespace kelpin
