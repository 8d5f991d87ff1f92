// The matching program's client of the print servers.
//
// CServerClient keeps up to five logged-in servers at once, one per slot,
// and carries every server operation of the program: logins, colour
// sessions and properties, server setting lists, the local-server check,
// the print-file upload into the hold queue, job attributes and actions,
// and the page-manager tickets of processed jobs. It talks to the servers
// only through the Ambrel libraries.
//
// A server is identified by its name, compared exactly (letter case
// included). Five different names can hold a slot at once; a sixth one
// gets no slot (GetSlot answers -1, Connect -1) and leaves the table as it
// was. A slot whose login failed stays named and logs in again when an
// operation needs a handle.
//
// All operations run on the caller's (main) thread, block until the server
// answers and take no locks. Server operations answer the library's status
// (0 success); the client's own failures are -1.
//
// The client credential and the server's internal address come from the
// suite's configuration (ServerClientSettings); neither is ever logged.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <string>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "platform/Ambrel/ambrel.h"

namespace norvane {

// A newly allocated (malloc) copy of `text` that starts with the UTF-8
// byte-order mark; the caller frees it with free(). Null in, null out. A
// text longer than two bytes that already starts with the mark is copied
// unchanged; otherwise the mark is put in front.
char *AddUtf8Bom(const char *text);

// The suite-wide settings of the server client, stored in the group
// "Server" of the file "<XDG config>/Korvanti/Halvo Lumora 4.conf"
// (~/.config when XDG_CONFIG_HOME is unset). The file holds the client
// credential and is written with mode 0600; a file that others may read is
// not trusted and reads as no settings.
struct ServerClientSettings
{
    std::string clientCredential; // "ClientCredential": 32 lowercase hex digits
    std::string internalAddress;  // "InternalAddress": the server's internal IPv4
    int uploadStallSeconds = 300; // "UploadStallSeconds": upload gives up after this long without progress
};

// Path of the settings file.
wxString ServerClientSettingsPath();
// Reads the settings; missing values keep their defaults. False when the
// file is missing, unreadable or readable by group or others.
bool ReadServerClientSettings(ServerClientSettings &settings);
// Writes the settings file (mode 0600, folders created as needed).
bool WriteServerClientSettings(const ServerClientSettings &settings);

// Whether `description` names a temporary profile as
// CServerClient::CreateTempProfileWithMeasurements makes them:
// "<session>_temp<n>" with a decimal n, for the given session or, when
// `session` is null, for any non-empty session name.
bool IsTempProfileName(const wxString &description, const wxString *session = nullptr);

// What keeps an output profile on its server when the client is asked to
// delete it (CServerClient::DeleteServerProfileById).
struct OutputProfileUse
{
    enum Kind
    {
        kNone,          // nothing names it
        kDefaultOutput, // it is the printer's default output profile
        kDeviceLink,    // a device link names it
        kUnread,        // whether anything names it could not be read
    };
    Kind kind = kNone;
    wxString deviceLinkId; // kDeviceLink: the link's server id, without "%"
};

// The job properties handed to the job-properties dialog, in key order.
typedef std::map<wxString, wxString> JobPropertyMap;

class CServerClient
{
public:
    static constexpr int kSlotCount = 5;

    // The wizard pages' client; created on first use, destroyed at exit.
    static CServerClient &Instance();

    // Settings are read from the suite's configuration.
    CServerClient();
    explicit CServerClient(const ServerClientSettings &settings);
    ~CServerClient();

    CServerClient(const CServerClient &) = delete;
    CServerClient &operator=(const CServerClient &) = delete;

    // Slots and logins.
    // Slot index 0..4 of the server, logging in first when it holds none;
    // -1 when all five slots belong to other servers.
    int GetSlot(const wxString &server);
    // Logs the server in (into its slot, else the first free one); a handle
    // the slot held before is logged out first. Answers the login status,
    // -1 when no slot is free.
    int Connect(const wxString &server);
    // Frees the server's slot and logs its handle out. Always 0.
    int Disconnect(const wxString &server);

    // Colour properties and server settings.
    int GetColorProperty(const wxString &server, const char *key, wxString &value);
    int SetColorProperty(const wxString &server, const char *key, const wxString &value);
    // Appends the server setting's values and their localised labels (the
    // value itself where the server has no label).
    void GetSettingValues(const wxString &server, const char *key, wxArrayString &values,
                          wxArrayString &labels);
    // True when this computer is itself a print server; `text` then becomes
    // "<host name>/<address>".
    bool IsRunningOnServer(wxString &text);
    // False only when the server reports a calibration architecture below 3.0.
    bool IsCalibrationArchV3(const wxString &server);

    // Print-file upload and jobs. Job ids are 8-bit strings.
    int UploadFile(const wxString &server, const wxString &filePath, std::string &jobId);
    int SetJobAttribute(const wxString &server, const std::string &jobId, const wxString &key,
                        const wxString &value);
    int GetJobAttribute(const wxString &server, const std::string &jobId, const wxString &key,
                        wxString &value);
    void SetPageSizeAttributes(const wxString &server, const std::string &jobId,
                               const wxString &pageSize);
    int PerformJobAction(const wxString &server, const std::string &jobId);
    int PerformJobActionForNewJob(const wxString &server, const std::string &jobId,
                                  std::string &newJobId);
    int GetTicketOutputProfile(const wxString &server, int ticket, wxString &value);
    int GetTicketGoalDescription(const wxString &server, int ticket, wxString &value);
    // Kind 1: the printer's server output-profile id; kind 2: its
    // measurement-goal description; other kinds are ignored.
    void StoreJobValue(const wxString &server, int kind, const wxString &value);
    // Reads the media type, output profile and measurement-goal description
    // of the session's own "done ripping" job on the server: the newest
    // listed job whose id is one of OwnJobIds(server); when the client knows
    // no job of its own, the newest listed job. Another user's job is
    // never read while the client knows its own.
    void ReadRippedJobSettings(const wxString &server);
    // The job id last returned for a new or found job.
    const std::string &GetLastJobId() const { return m_jobId; }

    // The session's calibration data set and temporary server profile.
    // Stores the measured and goal data sets under a new server-made name
    // (`createdName`, also recorded with CMatchSession::SetCalibSetId) and,
    // outside workflow mode 3, copies the factory default output profile to
    // the temporary profile "<session>_tempN" (the smallest N >= 1 not in
    // use), links the data set to it and records it with
    // CMatchSession::SetTempProfile. In workflow mode 3 the data set is
    // linked to the printer's existing output profile instead. Logs in only
    // for the call when the slot holds no login. 0, -1 or a login error.
    int CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                          const dset *goal, int value, int flag,
                                          wxString &createdName);
    // As above with the description bytes the server keeps for the data set
    // (zero-terminated; see CalibrationSummaryPage::MakeDescriptionText).
    // Stricter: a data set that cannot be linked to its profile (outside
    // workflow mode 3 a temporary profile that cannot be made or linked)
    // fails, and what the call made is removed again; the session keeps the
    // set and profile it recorded before. -1 (the server holds what it held
    // before), -2 when something made could not be removed again, -3 (in
    // workflow mode 3) when the session's output profile of the printer is
    // not on the server, -4 when the server refused the link (the server
    // holds what it held before in these two too), or a login error.
    int CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                          const dset *goal, const char *description, int flag,
                                          wxString &createdName);
    // Whether the server lists an output profile described exactly so: 1
    // yes, 0 no (also for an empty description), -1 when the server cannot
    // be reached or its list read. Logs in only for the call when
    // the slot holds no login.
    int HasOutputProfile(const wxString &server, const wxString &description);
    // Deletes the recorded data set and (outside workflow mode 3) the
    // recorded temporary profile. 0, -1 or a login error.
    int DeleteTempProfileAndMeasurements(const wxString &server);
    // Deletes the data set `calibSetId` (none when empty) and, outside
    // workflow mode 3, the profile `tempProfile` when it is one of this
    // session's temporary profiles (IsTempProfileName with the session
    // name); no other profile. A temporary profile the server still uses
    // (see DeleteServerProfile), or whose deletion the server refuses,
    // stays, and so does the data set; nor is a data set deleted that an
    // output profile still on the server links ("ICC.OUTPUT.<id>.MEAS"), or
    // when the links cannot be read. 0 (also when the set is kept so), -1
    // when the colour session or the data set's deletion failed, or a
    // login error.
    int DeleteTempProfileAndMeasurements(const wxString &server, const wxString &calibSetId,
                                         const wxString &tempProfile);
    // As above for the set and profile the session recorded before a new
    // CreateTempProfileWithMeasurements; a name that is now the session's
    // own again (the server reused it) is left alone.
    int DeleteReplacedTempProfileAndMeasurements(const wxString &server,
                                                 const wxString &calibSetId,
                                                 const wxString &tempProfile);
    // Deletes the first output profile with exactly this description; an
    // empty description deletes nothing. A profile that the printer's
    // default output profile or a device link names (or when that cannot
    // be read) is kept, and a warning is logged.
    void DeleteServerProfile(const wxString &server, const wxString &description);
    // As DeleteServerProfile for the output profile with this id (none when
    // empty): 0 when it is gone or was not there, 1 when it is kept because
    // the server uses it (what uses it in `use`, when given), -1 when the
    // list cannot be read or the server refuses the deletion.
    int DeleteServerProfileById(const wxString &server, const wxString &profileId,
                                OutputProfileUse *use = nullptr);

    // Server profiles. Profile type 3 is the server's output profiles.
    // Installs the local profile file `filePath` under the 8-bit
    // `description` (already carrying the UTF-8 byte-order mark) and the
    // file name `fileName`, logging in anew and out again. The file goes up
    // in chunks of at most kProfileChunkSize bytes; below calibration
    // architecture 3 the printer's goal data set is attached. Answers 0 (the
    // new profile's id in `profileId`, the completion status in `status`),
    // a login or colour-session error, or -4000 when the file cannot be
    // read or is empty, or the profile cannot be created, written or
    // completed.
    static constexpr int kProfileChunkSize = 94208;
    int UploadProfile(const wxString &server, int profileType, const char *description,
                      const wxString &fileName, const wxString &filePath, wxString &profileId,
                      int &status);
    // As UploadProfile with one description per locale (equal lengths);
    // `status` is -100 when the server gave no profile handle.
    int UploadProfileLocalized(const wxString &server, int profileType, const wxString &fileName,
                               const wxArrayString &locales, const wxArrayString &descriptions,
                               const wxString &filePath, wxString &profileId, int &status);

    // Job-property answer documents ("JPData").
    // The first "PageSize" value; "A4" when there is none.
    wxString ReadJobXmlPageSize(const wxString &path);
    // Sets every key/value of the document as an attribute of the job.
    void ApplyJobXml(const wxString &server, const wxString &path, const std::string &jobId);

    // Test and tuning hooks: the sleep between upload polls and the clock
    // the stall limit is measured with.
    typedef std::function<void(int milliseconds)> SleepFunction;
    typedef std::function<std::chrono::milliseconds()> ClockFunction;
    void SetSleepFunction(SleepFunction sleep, ClockFunction clock);
    void SetUploadStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // The server name of a slot (empty when free) and whether it is logged in.
    wxString GetSlotName(int slot) const;
    bool IsSlotLoggedIn(int slot) const;

protected:
    // Ids of the jobs this client printed on the server, oldest first; none
    // by default.
    virtual std::list<wxString> OwnJobIds(const wxString &server) const;
    // A colour session on the slot's handle; the session record is owned by
    // the library and released by CloseColorSession.
    int OpenColorSession(int slot, COLR_Session *session);
    static void CloseColorSession(COLR_Session session);
    // The user name and password of the slot's login (empty when none).
    bool GetLoginFields(int slot, std::string &user, std::string &password) const;
    KVTM_Handle Handle(int slot) const { return slot >= 0 && slot < kSlotCount ? m_handles[slot] : nullptr; }

private:
    int UploadProfileCommon(const wxString &server, int profileType, const char *description,
                            const wxString &fileName, const wxArrayString *locales,
                            const wxArrayString *descriptions, const wxString &filePath,
                            wxString &profileId, int &status);
    int FindSlot(const wxString &server) const;
    // The name of the handle's first device: 0, or the list's error (-1
    // when it names no device).
    static int FirstDeviceName(KVTM_Handle handle, std::string &device);
    void ReadTicketValues(const wxString &server, const std::string &jobId, bool storeEmpty);
    int CreateTempProfileCommon(const wxString &server, const dset *measured, const dset *goal,
                                const char *description, int value, int flag, bool strict,
                                wxString &createdName);
    // DeleteServerProfile's work, on the first profile with this
    // description (or, with `byId`, this id): 0 when the profile is gone or
    // was not there, 1 when it is kept in use (what uses it in `use`, when
    // given), -1 when the list cannot be read or the deletion fails.
    int RemoveOutputProfile(const wxString &server, const wxString &name, bool byId = false,
                            OutputProfileUse *use = nullptr);
    // Whether an output profile on the server links the data set
    // (its "ICC.OUTPUT.<id>.MEAS" names it); true as well when that cannot
    // be read.
    bool IsDataSetNamed(COLR_Session session, const wxString &server,
                        const std::string &calibSetId);
    // What names the output profile `id`: a device link (the first one
    // found) or the printer's default output profile; kUnread when that
    // cannot be read.
    OutputProfileUse FindOutputProfileUse(int slot, const std::string &id);

    KVTM_Handle m_handles[kSlotCount];
    wxString m_names[kSlotCount];
    std::string m_jobId;
    ServerClientSettings m_settings;
    SleepFunction m_sleep;
    ClockFunction m_clock;
    std::chrono::milliseconds m_stallLimit;
};

} // namespace norvane
