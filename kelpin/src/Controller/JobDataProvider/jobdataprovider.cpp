/*
 * Drives the print server for the verification program: it logs in, makes a work job from the
 * customer's job, reads its attributes and media, prints measurement pages carrying the same
 * properties, and uploads results. Connect must succeed first; OpenSessions then opens the server
 * sessions and runs OpenJob, and the later methods work on the handles these leave in Server. The
 * work job's attributes arrive through a ticket callback, which stores them and sets the session's
 * ready flag that WaitForAttributes polls. m_lock is recursive because methods holding it call
 * others that take it; the converted attributes have their own m_dataLock, so the callback needs
 * no m_lock.
 */
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include <loki/Singleton.h>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "common-ui/languagecodes.h"
#include "engine/brain/brain.h"
#include "engine/brain/clocale.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/userdatafolder.h"

namespace kelpin {

namespace {

// The UTF-8 byte-order mark. Comparisons against it pass a length of 3, which leaves out the
// terminating zero of the array.
const char kBom[] = "\xEF\xBB\xBF";
// UploadResults makes one folder per run below this path and removes old run folders directly
// below it, so a change here also moves the place where folders are deleted.
const char kResultsFolder[] = "/not-scsi0/color/Ossory/KLP";
const char kOssoryFolder[] = "/not-scsi0/color/Ossory";

// A text in the local 8-bit encoding (UTF-8 when it cannot be converted).
std::string Local(const wxString &text)
{
    // The conversion gives an empty buffer when a character has no form in the local encoding. No
    // bytes for a text that is not empty therefore counts as a failure and leads to the UTF-8
    // form, while an empty text may pass as an empty string.
    const wxCharBuffer buffer = text.mb_str(wxConvLibc);
    if (buffer.data() != nullptr && (buffer.length() > 0 || text.empty()))
        return std::string(buffer.data(), buffer.length());
    return std::string(text.utf8_str());
}

std::string Utf8(const wxString &text) { return std::string(text.utf8_str()); }

// Puts the mark in front unless the text starts with it, so a second call changes nothing. An
// empty text becomes the mark alone.
std::string WithBom(const std::string &text)
{
    return text.compare(0, 3, kBom) == 0 ? text : kBom + text;
}

// A server text (UTF-8, a leading byte-order mark skipped).
wxString FromServer(const char *text)
{
    // A null from the server library reads as an empty text, so callers can pass on an answer
    // without testing it.
    if (text == nullptr)
        return wxString();
    // strncmp stops at the terminating zero, so a text shorter than three bytes is not read past
    // its end.
    if (std::strncmp(text, kBom, 3) == 0)
        text += 3;
    // Bytes that are not valid UTF-8 give an empty string here. CheckServerVersion and
    // GetOutputProfileDescription rely on that to notice a text in another encoding.
    return wxString::FromUTF8(text);
}

wxString ResultName(int result)
{
    // The name belongs to the caller and is given back with ambrel_free once it is copied. Without
    // a name the decimal number stands in, so a message shows something for an unknown code too.
    char *name = ambrel_getResultName(result);
    wxString text = name != nullptr ? wxString::FromUTF8(name) : wxString::Format("%d", result);
    ambrel_free(name);
    return text;
}

// The status of a ticket: the call's failure, else the status it reports.
int TicketStatus(NB_Ticket *ticket)
{
    // A nonzero answer can also mean that the request is still pending. That is why PrintFile and
    // CopyJobProperties block on the ticket before they go on.
    int status = 0;
    const int result = NB_checkTicket(ticket, nullptr, 0, &status);
    return result != 0 ? result : status;
}

// Days since the epoch of an eight-digit YYYYMMDD date; false when the text
// is no such date.
bool DayNumber(const std::string &text, long &days)
{
    // The first eight characters decide and the rest is ignored, so a run folder named with a time
    // after the date works too: "20240229153000" gives 2024-02-29, which is day 19782.
    if (text.size() < 8)
        return false;
    for (size_t i = 0; i < 8; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // The digit check above keeps std::stoi from throwing on these pieces.
    const int year = std::stoi(text.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(text.substr(4, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(text.substr(6, 2)));
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                           std::chrono::day{day}};
    // Eight digits need not be a calendar day: "20230229" or a month of 13 stops here, before the
    // conversion to days, which needs a valid date.
    if (!date.ok())
        return false;
    days = std::chrono::sys_days(date).time_since_epoch().count();
    return true;
}

// An empty text is refused as well. UploadResults uses this to leave a folder such as
// "20240101_old" alone, which starts with a date but is no run folder.
bool AllDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The text after the first "=" that follows `key` up to the next `end`.
wxString ValueAfter(const wxString &text, const wxString &key, wxUniChar end)
{
    // The first place where the key occurs is taken, wherever it stands in the text. With
    // "a=1,output_profile=Foo,b=2", the key "output_profile" and ',' as end the answer is "Foo"; a
    // value without a following `end` runs to the end of the text.
    const int at = text.Find(key);
    if (at == wxNOT_FOUND)
        return wxString();
    wxString rest = text.Mid(at + key.length());
    const int equals = rest.Find('=');
    if (equals == wxNOT_FOUND)
        return wxString();
    rest = rest.Mid(equals + 1);
    const int stop = rest.Find(end);
    return stop == wxNOT_FOUND ? rest : rest.Left(stop);
}

// The canonical name of the program's locale (e.g. "de_DE"), else of the
// system's language.
std::string CurrentLocaleName()
{
    const wxLocale *locale = wxGetLocale();
    const wxString name = locale != nullptr
                              ? locale->GetCanonicalName()
                              : wxLocale::GetLanguageCanonicalName(wxLocale::GetSystemLanguage());
    return Local(name);
}

// The providers alive. A completion callback already on its way when its
// provider's ticket is destroyed still arrives: it reaches only a provider
// that is alive, and a provider being destroyed waits for a callback
// running on it.
std::mutex g_liveMutex;
// Held as plain addresses, so that a callback's context can be looked up without touching an
// object that may be gone.
std::set<const void *> g_liveProviders;

// The context is cast after its address was found in the set, and the mutex stays held while the
// provider works. The mutex is not recursive: nothing called from OnAttributesReady may create or
// destroy a provider, since both take it.
void AttributesReady(void *context)
{
    std::lock_guard<std::mutex> guard(g_liveMutex);
    if (g_liveProviders.count(context) != 0)
        static_cast<JobDataProvider *>(context)->OnAttributesReady();
}

} // namespace

// The server library's handles and the raw result of the attribute request. A null handle means
// not open, except for the localisation session, whose state m_localisationOpen keeps.
struct JobDataProvider::Server
{
    KVTM_Handle connection = nullptr;
    JOBM_Session jobSession = nullptr;
    COLR_Session colourSession = nullptr;
    L10N_Session localisationSession = nullptr;
    // Filled by the request made with `ticket` in OpenJob and read by StoreJobAttributes when that
    // request is done. It is freed before a new request and in the destructor.
    AmbrelAttributes attributes{};
    NB_Ticket ticket{};
    bool ticketInUse = false; // an attribute request was made with the ticket

    struct Attribute
    {
        wxString key;
        wxString value;
        // CopyJobProperties leaves out attributes whose flag is not 0.
        unsigned char flag = 0;
    };
    // Unlike m_attributes, which is a map, this keeps a key that the server lists twice as two
    // entries.
    std::vector<Attribute> list; // the attribute list, converted, in list order
};

// Made at the first call and destroyed at program exit, in the reverse order of creation. That
// order is what the constructor's early call of CVerifySession::Instance relies on. Loki's default
// lifetime throws when the object is asked for after its destruction.
JobDataProvider &JobDataProvider::Instance()
{
    return Loki::SingletonHolder<JobDataProvider, Loki::CreateUsingNew,
                                 Loki::DefaultLifetime>::Instance();
}

JobDataProvider::JobDataProvider() : m_server(std::make_unique<Server>())
{
    // The session model must outlive the provider (the destructor uses it).
    CVerifySession::Instance();
    // Attributes that CopyJobProperties does not carry over to a printed page's job, compared
    // exactly and with case. KVMMInUse and KVUserRotate180 are listed although CopyJobProperties
    // sets them: it gives them its own values after the copying, whatever the customer's job had.
    static const char *const kExcluded[] = {
        "OrigPageCount", "num copies", "KVPrintSize", "non utf8 submitted by", "KVMMInUse",
        "utf8username", "username", "utf8title", "title", "held?", "KVFinisher", "KVPunchOpt",
        "KVGAFeaturesOpt", "KVPageRange", "KVTPrintTime", "KVDestination", "Notes1", "Notes2",
        "Instruct", "KVControlBar", "KVPostFlight", "KVProgressives", "KVScale", "KVDuplex",
        "KVUserRotate180", "KVAutoScaling", "KVRIPBooklet", "KVBookCoverEnabled",
        "KVBookCoverTray", "KVBookFrCover", "KVBookBkCover", "KVBookCoverSize",
        "KVBookCoverInType", "MultiPageNoSpine", "KVBookletCreep", "KVBookletReduce",
        "KVBookMarginFloatPoints", "KVBookNumSheetPerSubset", "KVBookCentering",
        "KVNUpBoundingBox", "KVNUpOption", "KVClearCoat", "KVClearCoatSpotName",
        "KVClearCoatPass", "OnePass", "KVDeviceFormName", "KVClearCoatInvert", "KVFoldOrder",
        "KVSort", "KVStapler", "KVFold", "KVOffsetJobs", "KVPunchEdge", "KVPunchHoleType",
        "KVTrimmer", "KVImageFlag", "KVImageAlign", "KVImageFrontX", "KVImageFrontY",
        "KVImageBackX", "KVImageBackY", "KVCreateMaster", "KVUseMaster", "KVPPTSlide",
        "KVFreeFormAsClearCoat", "KVVDPFilePath", "KVPDFXobjects", "KVPrintMaster",
        "KVSplitToRec", "KVSplitToRecNum", "KVBMNumPage", "KVCentering", "KVBookMargin",
        "KVSlipsheet", "KVSlipsheetSize", "KVSlipsheetTray", "KVMediaInterlv", "KVMMCover",
        "KVMMInsType", "KVBookCoverEnabledMM", "KVMMTabShift", "KVMMTabOrder", "KVTabEjectTray",
        "KVMMTabIndent", "KVColorMode", "logical printer"};
    for (const char *key : kExcluded)
        m_excludedKeys.emplace_back(key);
    // From here on AttributesReady accepts this object as the context of a callback.
    std::lock_guard<std::mutex> guard(g_liveMutex);
    g_liveProviders.insert(this);
}

// Takes things down in the order of their dependence: callbacks, the work job, the attribute
// request, the sessions, and the connection they were opened on.
JobDataProvider::~JobDataProvider()
{
    {
        // Leaving the set comes first, so that no callback can start on members that are about to
        // go. The scope gives the mutex back before the server calls below.
        std::lock_guard<std::mutex> guard(g_liveMutex);
        g_liveProviders.erase(this);
    }
    // Cancelling the work job needs the job session and the connection, so it comes before either
    // is closed.
    if (!m_workJobReleased && !m_workJobId.empty())
        ReleaseJob();
    Server &server = *m_server;
    // The request writes into `attributes`, so its ticket is destroyed before they are freed.
    if (server.ticketInUse) {
        NB_destroy(&server.ticket);
        server.ticketInUse = false;
    }
    freeAmbrelAttributes(&server.attributes);
    if (server.jobSession != nullptr)
        JOBM_closeSession(server.jobSession, 0);
    server.jobSession = nullptr;
    if (m_localisationOpen)
        L10N_closeSession(server.localisationSession, 0);
    m_localisationOpen = false;
    if (server.colourSession != nullptr)
        COLR_closeSession(server.colourSession, nullptr);
    server.colourSession = nullptr;
    // Left for the end because the sessions above were opened on this connection. A handle that is
    // no longer valid is not disconnected.
    if (server.connection != nullptr && INIT_handleIsValid(server.connection, 0) == 0)
        Disconnect();
}

void JobDataProvider::SetTiming(const JobDataTiming &timing) { m_timing = timing; }
JobDataTiming JobDataProvider::GetTiming() const { return m_timing; }

// With a sleep function set in the timing, no real time needs to pass. WaitForAttributes and
// PrintFile add up the milliseconds they asked for and do not look at a clock, so their limits
// work in the same way with it.
void JobDataProvider::Pause(int ms)
{
    if (m_timing.sleep)
        m_timing.sleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls the session flag that OnAttributesReady sets. The flag is looked at before the limit, so
// attributes that are already there give 0 even with a limit of 0.
int JobDataProvider::WaitForAttributes()
{
    CVerifySession &session = CVerifySession::Instance();
    int waited = 0;
    while (!session.IsJobAttributesReady()) {
        // With a limit of 1000 and a poll of 300 there are four pauses: the count stands at 300,
        // 600, 900 and 1200, and at 1200 the wait ends.
        if (waited >= m_timing.attributeLimitMs)
            return kWaitTimedOut;
        Pause(m_timing.attributePollMs);
        // Counts at least 1 per round: with a poll time of 0 the count would stand still and the
        // loop would not end without the flag.
        waited += std::max(m_timing.attributePollMs, 1);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Connection and job sessions

int JobDataProvider::Connect()
{
    // The server address goes out in the local encoding, the user and the password in UTF-8 as
    // this form of the call takes them. The other methods that need a connection use the handle
    // stored here.
    CVerifySession &session = CVerifySession::Instance();
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const std::string server = Local(session.GetServerIp());
    const std::string user = Utf8(session.GetUserName());
    std::string password = Utf8(session.GetPassword());
    const int result = INIT_connectUTF8(server.c_str(), user.c_str(), password.c_str(), 0, 0,
                                        "trpc", -1, -1, -1, 1, 0, &m_server->connection, 0);
    std::fill(password.begin(), password.end(), '\0');
    // The handle is set back to null because GetJobAttribute, SetJobAttribute and Disconnect take
    // null as not connected.
    if (result != 0) {
        m_server->connection = nullptr;
        std::fprintf(stderr, "INIT_connect returns error %s\n",
                     static_cast<const char *>(ResultName(result).utf8_str()));
        // m_lock is still held during this pause, so another thread that needs the provider waits
        // as well.
        Pause(m_timing.loginFailurePauseMs);
    }
    return result;
}

// Needs the connection from Connect. The answer is the failure of the job session or of OpenJob,
// else the result of the colour session; in that last case the job is already open and the
// localisation session is tried regardless.
int JobDataProvider::OpenSessions()
{
    CVerifySession &session = CVerifySession::Instance();
    Server &server = *m_server;
    int result;
    {
        // The lock covers the closing and opening but ends before the pause below, so that other
        // threads are not held up by it.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Opening again (a new login) replaces the sessions of the last one.
        if (server.jobSession != nullptr)
            JOBM_closeSession(server.jobSession, 0);
        server.jobSession = nullptr;
        if (server.colourSession != nullptr)
            COLR_closeSession(server.colourSession, nullptr);
        server.colourSession = nullptr;
        result = JOBM_openSession(server.connection, &server.jobSession, 0);
    }
    Pause(m_timing.sessionPauseMs);
    // Null tells the destructor and the next OpenSessions that there is no job session to close.
    if (result != 0) {
        server.jobSession = nullptr;
        return result;
    }
    // Called without m_lock held, since it can wait as long as attributeLimitMs for the attributes
    // and would shut others out for that time.
    result = OpenJob();
    if (result != 0)
        return result;

    // The colour and localisation sessions are opened under the lock, which
    // OpenLocalisationSession takes a second time.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char **devices = nullptr;
    // Starting at -1 with a null list, a call that fails without filling them counts as no device,
    // and the device name is then empty. Otherwise the first device in the list is used.
    int count = -1;
    DEV_getDeviceNameList(server.connection, &devices, &count, 0);
    const std::string device = devices != nullptr && count > 0 ? devices[0] : "";
    if (devices != nullptr)
        freeStringList(devices, count);
    const std::string locale = CurrentLocaleName();
    // The colour session gets the user and the password with a leading byte-order mark, while
    // INIT_connectUTF8 in Connect gets them without one.
    const std::string user = WithBom(Utf8(session.GetUserName()));
    std::string password = WithBom(Utf8(session.GetPassword()));
    result = COLR_openSession(server.connection, device.c_str(), "ICCM", "ADMIN", locale.c_str(),
                              user.c_str(), password.c_str(), &server.colourSession, 0);
    std::fill(password.begin(), password.end(), '\0');
    if (result != 0)
        server.colourSession = nullptr;
    // The result is not passed on: opening the job succeeds or fails without regard to it.
    OpenLocalisationSession();
    return result;
}

// Opens the session for the server's first device in the program's locale. m_localisationOpen is
// set on success alone, so after a failure the next call tries again.
int JobDataProvider::OpenLocalisationSession()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A session that is open is kept, so a repeated call is answered with 0 without asking the
    // server.
    if (m_localisationOpen)
        return 0;
    Server &server = *m_server;
    char **devices = nullptr;
    int count = -1;
    DEV_getDeviceNameList(server.connection, &devices, &count, 0);
    const std::string device = devices != nullptr && count > 0 ? devices[0] : "";
    if (devices != nullptr)
        freeStringList(devices, count);
    const std::string locale = CurrentLocaleName();
    const int result = L10N_openSession(server.connection, device.c_str(), locale.c_str(), "",
                                        &server.localisationSession, 0);
    if (result == 0)
        m_localisationOpen = true;
    return result;
}

// Has the server make a work job, which the program may change and cancel, from the customer's
// job, in a way that depends on the job's status. It then requests that job's attributes and waits
// for them, reads the printer description and fills the session with the server name, title and
// work job. The session is filled step by step, so a failure can leave part of it set.
int JobDataProvider::OpenJob()
{
    CVerifySession &session = CVerifySession::Instance();
    Server &server = *m_server;
    const wxString customerJob = session.GetJobId();
    const std::string customer = Local(customerJob);
    char workId[AMBREL_WORK_JOB_ID_SIZE] = {};

    wxString status;
    // Read without falling back on the server's default, since a default status would hide that
    // the job is unknown.
    int result = GetJobAttribute(customerJob, "status", status, false);
    // Every job has a status: without one the server does not know the job.
    if (result == AMBREL_E_NOT_FOUND)
        return kJobNotFound;
    if (result == 0) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const wxString lower = status.Lower();
        // A spooled job is processed into a temporary job and that one is duplicated; a ripped job
        // is processed straight into the work job; a printed job is just duplicated. With another
        // status no work job is made and `workId` stays empty.
        if (lower == "done spooling") {
            char temporary[AMBREL_WORK_JOB_ID_SIZE] = {};
            // Names the job between the customer's job and the work job. Because of this extra
            // step PrepareJob and ReleaseJob also cancel the work job's parent when the customer's
            // job is "done spooling", and not for other statuses.
            result = JOBM_performActionAndWaitForNewJobID(server.jobSession, AMBREL_ACTION_RIP,
                                                          customer.c_str(), temporary, 0);
            if (result == 0) {
                SetPrintedBy(wxString(temporary, wxConvLibc));
                result = JOBM_setJobAttribute(server.jobSession, temporary, "KVPageRange", "1", 0);
                result = JOBM_performActionAndWaitForNewJobID(
                    server.jobSession, AMBREL_ACTION_DUPLICATE, temporary, workId, 0);
            }
        } else if (lower == "done ripping") {
            result = JOBM_performActionAndWaitForNewJobID(server.jobSession, AMBREL_ACTION_RIP,
                                                          customer.c_str(), workId, 0);
        } else if (lower == "done printing") {
            result = JOBM_setJobAttribute(server.jobSession, customer.c_str(), "KVPageRange", "1", 0);
            result = JOBM_performActionAndWaitForNewJobID(server.jobSession, AMBREL_ACTION_DUPLICATE,
                                                          customer.c_str(), workId, 0);
        }
    }
    // Ends the id by force, so that a completely filled buffer still reads as a string.
    workId[sizeof workId - 1] = '\0';
    // From here on an id, not the result code, tells whether there is a work job.
    const bool haveWorkJob = workId[0] != '\0';
    // A JPEG job may go on without a work job; another type ends here, even when `result` holds a
    // server error, which is then replaced by kJobNotVerifiable. The type is asked for only when
    // the id is missing, as GetJobType makes several server requests.
    if (!haveWorkJob && GetJobType() != JOB_TYPE_JPEG)
        return kJobNotVerifiable;
    if (result != 0)
        return result;

    // The id, the released mark and the request are changed together under the lock, so another
    // thread does not see a new id with the old state.
    if (haveWorkJob) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_workJobId = wxString::FromUTF8(workId);
        session.SetWorkJobId(m_workJobId);
        // Makes the destructor cancel this work job unless ReleaseJob succeeds before.
        m_workJobReleased = false;
        // After a repeated login the last request is still here. Its ticket goes before the
        // attributes it fills, and the ticket is zeroed before it serves again.
        if (server.ticketInUse)
            NB_destroy(&server.ticket);
        freeAmbrelAttributes(&server.attributes);
        NB_zero(&server.ticket);
        server.ticketInUse = true;
        // With a ticket the call can return before the data is there; `attributes` and `ticket`
        // must stay in place until the request is done, which is why they are members of Server
        // and not local.
        result = JOBM_getJobAttributesEx(server.jobSession, workId, "command", &server.attributes,
                                         &server.ticket);
        // The callback may come while this thread still holds m_lock. That does no harm, as
        // OnAttributesReady and StoreJobAttributes take m_dataLock and not m_lock.
        NB_registerCallback(&server.ticket, this, &AttributesReady);
    }
    // The lock was given back at the end of the block above, so the wait does not keep other
    // threads out.
    if (haveWorkJob && result == 0) {
        const int waited = WaitForAttributes();
        // The work job stays recorded after a timeout, so the destructor still asks the server to
        // cancel it.
        if (waited != 0) {
            std::fprintf(stderr, "Job attributes did not arrive.\n");
            return waited;
        }
    }

    // The PPD goes into the job's own folder, and one that an earlier run
    // left there goes first: a failed download never leaves another
    // server's or another job's printer name to be read.
    const wxString folder = MakeJobDataFolder("Kelpin", wxString());
    wxString ppd;
    // Counts as failed until a download has run: without a usable folder there is no printer name,
    // no paper sizes are read and the description is marked as not loaded.
    int ppdResult = -1;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!folder.empty() && wxFileName::DirExists(folder)) {
        ppd = wxFileName(folder, "Server_PPD.ppd").GetFullPath();
        ::unlink(ppd.fn_str());
        ppdResult = KVTM_getPPDEx(server.connection, 0, "pdf", "en_US", ppd.fn_str(), 0);
    }
    SERVER_Info info{};
    wxString serverName;
    // When the server gives no information its name stays empty and the job is opened all the
    // same.
    if (SERVER_getInfo(server.connection, &info, 0) == 0) {
        info.serverName[sizeof info.serverName - 1] = '\0';
        serverName = FromServer(info.serverName);
    }
    wxString printer;
    if (!ppd.empty() && ppdResult == 0)
        ReadPpdPrinterName(ppd, printer);
    // "<server>/<printer>", or the server alone when no printer is named.
    session.SetServerName(printer.empty() ? serverName : serverName + "/" + printer);
    // Set only when the file was downloaded in this run and its paper sizes could be read.
    // GetJobType and CheckJobPageSize look standard page sizes up in those sizes.
    m_printerDescriptionLoaded = ppdResult == 0 && ReadPaperSizes(ppd);
    if (haveWorkJob) {
        char *title = nullptr;
        if (JOBM_getJobAttribute(server.jobSession, workId, "title", &title, 0) == 0)
            session.SetJobTitle(FromServer(title));
        ambrel_free(title);
        SetPrintedBy(m_workJobId);
    }
    // Either 0 or the failure of the attribute request. A missing printer description, server name
    // or title does not change it.
    return result;
}

// True means that the file could be read, not that a name was found: without one `name` keeps its
// value. The short name is preferred, then the full name, then the model name.
bool JobDataProvider::ReadPpdPrinterName(const wxString &path, wxString &name)
{
    std::string bytes;
    if (!commonui::ReadPpdText(path, bytes))
        return false;
    // The quoted value of the main keyword `key` at the start of a line.
    const auto value = [&bytes](const std::string &key, std::string &out) {
        // The star and the colon belong to the search text, so "NickName" does not match inside
        // "*ShortNickName:". A line *NickName: "Foo 5" gives Foo 5.
        const std::string line = "*" + key + ":";
        for (size_t at = bytes.find(line); at != std::string::npos; at = bytes.find(line, at + 1)) {
            // A hit in the middle of a line, for instance inside a comment, is passed over and the
            // search goes on one byte further.
            if (at != 0 && bytes[at - 1] != '\n' && bytes[at - 1] != '\r')
                continue;
            // On a last line without a line end this is npos, the largest value, so the comparison
            // below lets a quote on that line through.
            const size_t end = bytes.find_first_of("\r\n", at);
            const size_t open = bytes.find('"', at + line.size());
            // The opening quote has to stand on the keyword's own line; the closing one may come
            // on a later line. The first hit at a line start decides, and a malformed one is not
            // followed by a search for another.
            if (open == std::string::npos || open > end)
                return false;
            const size_t close = bytes.find('"', open + 1);
            if (close == std::string::npos)
                return false;
            out = bytes.substr(open + 1, close - open - 1);
            return !out.empty();
        }
        return false;
    };
    std::string found;
    // Read as ISO 8859-1, in which every byte stands for a character, so the conversion does not
    // fail on accented names.
    if (value("ShortNickName", found) || value("NickName", found) || value("ModelName", found))
        name = wxString(found.c_str(), wxConvISO8859_1);
    return true;
}

// The sizes are read into a local list and taken over under the lock when reading succeeded; after
// a failure the earlier sizes stay.
bool JobDataProvider::ReadPaperSizes(const wxString &path)
{
    std::vector<commonui::PpdPaperSize> sizes;
    if (!commonui::ReadPpdPaperSizes(path, sizes))
        return false;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_paperSizes = sizes;
    return true;
}

// Called by AttributesReady while g_liveMutex is held. A failed request leaves the ready flag as
// it is, so a thread waiting for it runs into the limit of WaitForAttributes.
void JobDataProvider::OnAttributesReady()
{
    if (TicketStatus(&m_server->ticket) != 0)
        return;
    // Storing comes before the flag: a thread that sees the flag goes straight on to read the
    // list.
    StoreJobAttributes();
    CVerifySession::Instance().SetJobAttributesReady(true);
}

// Converts the raw attributes into a list and a map, then swaps both in at once under m_dataLock,
// so a reader does not see one without the other. It also derives the CMYK and RGB states of the
// session.
void JobDataProvider::StoreJobAttributes()
{
    CVerifySession &session = CVerifySession::Instance();
    std::vector<Server::Attribute> list;
    std::map<wxString, wxString> map;
    const AmbrelAttributes &raw = m_server->attributes;
    for (int i = 0; i < raw.count; ++i) {
        Server::Attribute attribute;
        // Each of the three arrays may be missing; the key or value is then empty and the flag 0.
        attribute.key = FromServer(raw.keys != nullptr ? raw.keys[i] : nullptr);
        attribute.value = FromServer(raw.values != nullptr ? raw.values[i] : nullptr);
        attribute.flag = raw.flags != nullptr ? raw.flags[i] : 0;
        // When a key comes twice, the later value wins in the map.
        map[attribute.key] = attribute.value;
        list.push_back(attribute);
    }
    // Both states start at 2 and change to 1 when the job's own setting names one of the values
    // below. A missing or empty attribute leaves 2.
    int cmyk = 2;
    int rgb = 2;
    // Indexing adds the key with an empty value when the job lacks it, so KVSimulation, and
    // KVRGBOverride below, are in m_attributes in any case.
    const wxString simulation = map["KVSimulation"];
    if (!simulation.empty() && (simulation.Upper() == "MATCHCOPY" ||
                                simulation.Upper() == "NONE" || simulation == "SIMNONE"))
        cmyk = 1;
    const wxString rgbOverride = map["KVRGBOverride"];
    if (!rgbOverride.empty() && rgbOverride.Upper() == "NONE")
        rgb = 1;
    {
        // Held for the two assignments alone; the conversion above runs on local data and needs no
        // lock.
        std::lock_guard<std::mutex> hold(m_dataLock);
        m_attributes = map;
        m_server->list = list;
    }
    session.SetCmykTheoreticalState(cmyk);
    session.SetRgbTheoreticalState(rgb);
}

// True for version 2.0 or later and also when the version cannot be read; `version` is then left
// alone. "2.1" gives version 2 and true, "1.9" gives version 1 and false.
bool JobDataProvider::CheckServerVersion(int &version)
{
    char *value = nullptr;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        result = COLR_getProperty(m_server->colourSession, "SYSTEM.ARCH.VERSION.FCAL", &value,
                                  nullptr);
    }
    if (result != 0 || value == nullptr) {
        ambrel_free(value);
        return true;
    }
    const wxString text = FromServer(value);
    // An empty text from a value that is not empty means that the bytes were no UTF-8, which
    // counts as unreadable. A value that really is empty goes on and is read as a number.
    const bool converted = !text.empty() || value[0] == '\0';
    ambrel_free(value);
    if (!converted)
        return true;
    const double number = brain_StrtodC(text.utf8_str(), nullptr);
    version = static_cast<int>(number);
    return number >= 2.0;
}

// With `fallBack` a failure of the request, whatever its kind, leads to the server's default for
// the key. Without it the server's code comes back, which OpenJob and ReadMixedMediaRanges need in
// order to tell a missing attribute. `value` changes on success alone.
int JobDataProvider::GetJobAttribute(const wxString &jobId, const wxString &key, wxString &value,
                                     bool fallBack)
{
    int result;
    char *raw = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Without a connection this code is the answer even with `fallBack`, as a default would
        // have to come from the same server.
        if (m_server->connection == nullptr)
            return AMBREL_E_HANDLE;
        result = JOBM_getJobAttribute(m_server->jobSession, Local(jobId).c_str(),
                                      Local(key).c_str(), &raw, 0);
    }
    if (result == 0) {
        value = FromServer(raw);
        ambrel_free(raw);
        return 0;
    }
    ambrel_free(raw);
    if (fallBack)
        return GetAttributeDefault(key, value);
    return result;
}

// Picks one value from the server's list for the attribute by its flags, opening an attribute
// session for this one question. AMBREL_E_NOT_FOUND means that the server answered but marked no
// usable value.
int JobDataProvider::GetAttributeDefault(const wxString &key, wxString &value)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    ATTR_Session attributes = nullptr;
    int result = ATTR_openSession(m_server->connection, &attributes, 0);
    if (result != 0)
        return result;
    const std::string name = Local(key);
    char **values = nullptr;
    int *flags = nullptr;
    int count = 0;
    result = ATTR_getAttributeValues(attributes, 0, name.c_str(), &values, &flags, &count, 0);
    std::string taken;
    bool found = false;
    if (result == 0 && values != nullptr && flags != nullptr) {
        // Two passes over the list: a value with bit 1 set wins wherever it stands, and bit 2
        // counts when there is none. With flags 2 and 1 the second value is taken.
        for (int bit : {1, 2}) {
            for (int i = 0; i < count && !found; ++i)
                if ((flags[i] & bit) != 0 && values[i] != nullptr) {
                    // Copied, because the list is freed before the value is used.
                    taken = values[i];
                    found = true;
                }
            if (found)
                break;
        }
    }
    ambrel_free(values);
    ambrel_free(flags);
    if (found && taken == "*") {
        // "*" names no value itself: its entry's "default" does.
        found = false;
        ATTR_ValueEntry *entries = nullptr;
        int *entryFlags = nullptr;
        int entryCount = 0;
        // The default counts only when the first entry is itself named "*". Without such an entry,
        // or without a "default" in it, the key ends as not found.
        if (ATTR_getAttributeValuesEx(attributes, 0, name.c_str(), &entries, &entryFlags,
                                      &entryCount, 0) == 0 &&
            entries != nullptr && entryCount > 0 && entries[0].name != nullptr &&
            std::strcmp(entries[0].name, "*") == 0) {
            for (int i = 0; i < entries[0].count; ++i) {
                const ATTR_NamedValue &named = entries[0].values[i];
                if (named.name != nullptr && std::strcmp(named.name, "default") == 0 &&
                    named.value != nullptr) {
                    taken = named.value;
                    found = true;
                    break;
                }
            }
        }
        ambrel_free(entries);
        ambrel_free(entryFlags);
    }
    // Reached from each way through the lookup above, so the session does not stay open after a
    // failure.
    ATTR_closeSession(attributes, 0);
    if (result != 0)
        return result;
    if (!found)
        return AMBREL_E_NOT_FOUND;
    value = FromServer(taken.c_str());
    return 0;
}

// Opens a job session of its own for the one change, so m_lock is needed just to copy the
// connection, and the call does not depend on the job session that OpenSessions made.
int JobDataProvider::SetJobAttribute(const wxString &jobId, const wxString &key,
                                     const wxString &value)
{
    KVTM_Handle connection;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        connection = m_server->connection;
    }
    // Same answer as GetJobAttribute gives without a connection.
    if (connection == nullptr)
        return AMBREL_E_HANDLE;
    JOBM_Session own = nullptr;
    int result = JOBM_openSession(connection, &own, 0);
    if (result != 0)
        return result;
    result = JOBM_setJobAttribute(own, Local(jobId).c_str(), Local(key).c_str(),
                                  Local(value).c_str(), 0);
    JOBM_closeSession(own, 0);
    return result;
}

int JobDataProvider::SetPrintedBy(const wxString &jobId)
{
    return SetJobAttribute(jobId, "PrintedBy", CVerifySession::Instance().GetUserName());
}

// Can be called more than once: the handle is taken out of Server under the lock, so a second call
// finds null and returns, and methods that test the handle refuse from then on. The server calls
// below run without the lock.
void JobDataProvider::Disconnect()
{
    KVTM_Handle connection;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        connection = m_server->connection;
        m_server->connection = nullptr;
    }
    if (connection == nullptr)
        return;
    // A server that is still starting gets a pause, and then the disconnect goes ahead all the
    // same.
    if (INIT_serverIsReady(connection, 0) != 0) {
        std::fprintf(stderr, "Server has not completed initializing.\n");
        Pause(m_timing.disconnectPauseMs);
    }
    if (INIT_disconnect(connection, nullptr) != 0)
        std::fprintf(stderr, "Server could not disconnect.\n");
}

// ---------------------------------------------------------------------------
// Job checks

namespace {

// 4 when a page of `width` by `height` points holds a measurement page.
int PageAnswer(double width, double height)
{
    // Both limits are inclusive. Width and height are compared as they are given, with no swap for
    // a page lying on its side.
    return width >= kMinPageWidth && height >= kMinPageHeight ? JOB_TYPE_SUPPORTED
                                                              : JOB_TYPE_PAGE_TOO_SMALL;
}

// Two decimal numbers with a point as decimal mark, whatever the locale.
bool ReadTwoNumbers(const wxString &text, double &first, double &second)
{
    // "612 792" gives 612 and 792. When a number is missing the answer is false, and callers must
    // not use the two values then, as they may be set in part.
    const std::string bytes(text.utf8_str());
    char *end = nullptr;
    first = brain_StrtodC(bytes.c_str(), &end);
    // No character used means that there was no number.
    if (end == bytes.c_str())
        return false;
    const char *rest = end;
    second = brain_StrtodC(rest, &end);
    return end != rest;
}

} // namespace

int JobDataProvider::GetJobType()
{
    // Judges the customer's job by its page description language and then by its page size. On the
    // way it stores the media type and, when that was read, the page size in the session, so
    // callers also use it for these effects.
    CVerifySession &session = CVerifySession::Instance();
    const wxString job = session.GetJobId();
    wxString pdl;
    // Stays so when the language is missing or empty, the same answer as for a job whose language
    // is "unknown".
    int type = JOB_TYPE_UNREADABLE;
    if (GetJobAttribute(job, "pdl", pdl, true) == 0 && !pdl.empty()) {
        const wxString lower = pdl.Lower();
        type = lower == "pcl"       ? JOB_TYPE_PCL
               : lower == "jpeg"    ? JOB_TYPE_JPEG
               : lower == "unknown" ? JOB_TYPE_UNREADABLE
                                    : JOB_TYPE_SUPPORTED;
    }
    wxString mediaType;
    // Translated in place; when the server has no translation the text stays as it came. A media
    // type that cannot be read is stored as empty.
    if (GetJobAttribute(job, "KVMediaType", mediaType, true) == 0 && !mediaType.empty())
        LocaliseServerValue(mediaType);
    session.SetMediaType(mediaType);
    // The page size matters for this type alone; the other types are answered without asking for
    // it.
    if (type == JOB_TYPE_SUPPORTED) {
        wxString pageSize;
        if (GetJobAttribute(job, "PageSize", pageSize, true) == 0) {
            session.SetPageSize(pageSize);
            // Same check as CheckJobPageSize, on the value just read.
            type = JOB_TYPE_SUPPORTED;
            if (pageSize.Contains("CustomPageSize")) {
                wxString custom;
                double width, height;
                // The two numbers are rounded up, so that 611.3 counts as 612 and a page a
                // fraction below the limit is not refused.
                if (GetJobAttribute(job, "CustomPageSize", custom, true) == 0 &&
                    ReadTwoNumbers(custom, width, height))
                    type = PageAnswer(std::ceil(width), std::ceil(height));
            }
            // A custom size that was found too small is not overruled by the table. A size that
            // the table does not know leaves the job supported, and when several entries match,
            // the last one decides.
            if (type == JOB_TYPE_SUPPORTED) {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                for (const commonui::PpdPaperSize &size : m_paperSizes)
                    if (size.keyword.CmpNoCase(pageSize) == 0 ||
                        size.translation.CmpNoCase(pageSize) == 0)
                        type = PageAnswer(size.width, size.height);
            }
        }
    }
    return type;
}

// Checks the size alone and stores nothing in the session. A page size that cannot be read counts
// as supported, so a failed request does not stop the user.
int JobDataProvider::CheckJobPageSize()
{
    const wxString job = CVerifySession::Instance().GetJobId();
    wxString pageSize;
    if (GetJobAttribute(job, "PageSize", pageSize, true) != 0)
        return JOB_TYPE_SUPPORTED;
    int answer = JOB_TYPE_SUPPORTED;
    if (pageSize.Contains("CustomPageSize")) {
        wxString custom;
        double width, height;
        if (GetJobAttribute(job, "CustomPageSize", custom, true) == 0 &&
            ReadTwoNumbers(custom, width, height))
            answer = PageAnswer(std::ceil(width), std::ceil(height));
    }
    if (answer == JOB_TYPE_SUPPORTED) {
        // The lock guards the sizes, which ReadPaperSizes may replace.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (const commonui::PpdPaperSize &size : m_paperSizes)
            if (size.keyword.CmpNoCase(pageSize) == 0 || size.translation.CmpNoCase(pageSize) == 0)
                answer = PageAnswer(size.width, size.height);
    }
    return answer;
}

wxString JobDataProvider::GetJobPageSize()
{
    // The text stays empty when neither the job nor the server's default gives a size.
    wxString pageSize;
    GetJobAttribute(CVerifySession::Instance().GetJobId(), "PageSize", pageSize, true);
    return pageSize;
}

bool JobDataProvider::IsMixedMediaJob()
{
    CVerifySession &session = CVerifySession::Instance();
    wxString value;
    // When the attribute cannot be read the session's mixed-media flag keeps its value; otherwise
    // it follows the answer.
    if (GetJobAttribute(session.GetJobId(), "KVMMInUse", value, true) != 0)
        return false;
    const bool mixed = value.CmpNoCase("true") == 0;
    session.SetMixedMedia(mixed);
    return mixed;
}

bool JobDataProvider::UsesMediaDefinedProfile()
{
    wxString value;
    return GetJobAttribute(CVerifySession::Instance().GetJobId(), "KVOutProfile", value, true) ==
               0 &&
           value.CmpNoCase("DEFAULT_MEDIA") == 0;
}

// Reads the numbered ranges of a mixed-media job, RangeNum0, RangeNum1 and so on, each with its
// properties RangeProp0_0, RangeProp0_1 and so on. It adds a display name per range to `names`,
// without clearing it, and keeps a MediaRecord under the same name for FindMediaRecord.
void JobDataProvider::ReadMixedMediaRanges(wxArrayString &names)
{
    const wxString job = CVerifySession::Instance().GetJobId();
    std::vector<commonui::PpdPaperSize> paperSizes;
    {
        // The sizes are copied so that the lock is not held over the many requests below. The old
        // records go at once, so until the end a lookup finds none.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        paperSizes = m_paperSizes;
        m_media.clear();
    }
    std::map<wxString, MediaRecord> media;
    for (int r = 0;; ++r) {
        wxString range;
        // The first missing number ends the list. It is asked for without the server's default, as
        // a default for a range would keep the loop from ending.
        if (GetJobAttribute(job, wxString::Format("RangeNum%d", r), range, false) != 0)
            break;
        std::vector<wxString> properties;
        for (int p = 0;; ++p) {
            wxString property;
            // Properties do accept a default, so an empty one must end the list as well.
            if (GetJobAttribute(job, wxString::Format("RangeProp%d_%d", r, p), property, true) !=
                    0 ||
                property.empty())
                break;
            properties.push_back(property);
        }
        // A range without properties is left out, and the next number is still read.
        if (properties.empty())
            continue;

        MediaRecord record;
        wxString display;
        bool special = false;
        // A leading "^" puts an insert before the page, otherwise it comes after, and -1 stands
        // for the last page. With KVMMInsType:Blank the range "^5" is shown as "Blank before 5",
        // "5" as "Blank after 5" and "^-1" as "Blank before last page".
        const bool caret = range.StartsWith("^");
        wxString page = range;
        page.Replace("^", "");
        // Covers and inserts set the display name as they are met, so when a range has several
        // such properties the last one names it.
        for (size_t i = 0; i < properties.size(); ++i) {
            const wxString &property = properties[i];
            if (property.Contains("ImposeMMFrCover")) {
                display = _("Front cover");
                special = true;
            }
            if (property.Contains("ImposeMMBkCover")) {
                display = _("Back cover");
                special = true;
            }
            if (property.Contains("KVMMInsType:Blank")) {
                if (caret)
                    display = page == "-1" ? _("Blank before last page")
                                           : _("Blank before") + " " + page;
                else
                    display = page == "-1" ? _("Blank after last page")
                                           : _("Blank after") + " " + page;
                special = true;
            }
            if (property.Contains("KVMMInsType:Tab")) {
                display = (caret ? _("Tab before") : _("Tab after")) + " " + page;
                special = true;
            }
            // "PageSize:A4" gives "A4"; a colon inside the value is kept.
            const wxString value = property.AfterFirst(':');
            if (property.StartsWith("KVMediaType:"))
                record.mediaType = value;
            else if (property.StartsWith("InputSlot:"))
                record.inputSlot = value;
            else if (property.StartsWith("PageSize:")) {
                record.pageSize = value;
                if (property.Contains("CustomPageSize")) {
                    // The dimensions of a custom size are taken from the property that follows in
                    // the list, so the order in `properties` matters. They are cut to whole
                    // points: 611.9 becomes 611.
                    double width, height;
                    if (i + 1 < properties.size() &&
                        ReadTwoNumbers(properties[i + 1].AfterFirst(':'), width, height)) {
                        record.width = static_cast<int>(width);
                        record.height = static_cast<int>(height);
                    }
                } else if (paperSizes.empty()) {
                    record.width = 0;
                    record.height = 0;
                } else {
                    // Without a match the record's dimensions stay as they were; with several the
                    // last one counts.
                    for (const commonui::PpdPaperSize &size : paperSizes)
                        if (size.keyword.CmpNoCase(value) == 0 ||
                            size.translation.CmpNoCase(value) == 0) {
                            record.width = size.width;
                            record.height = size.height;
                        }
                }
            } else if (property.StartsWith("KVPCMID:"))
                record.paperCatalogMid = value;
            else if (property.StartsWith("KVPrintSize:"))
                record.printSize = value;
            else if (property.StartsWith("KVPCName:"))
                record.paperCatalogName = value;
            else if (property.StartsWith("KVPageDelivery:"))
                record.pageDelivery = value;
        }
        // A cover found by its property and an insert get no first page, so PrepareJob falls back
        // on page 1 for them.
        if (!special) {
            display = range == "-1" ? _("Back cover") : range == "1" ? _("Front cover") : range;
            // strtol stops at the first character that is no digit, so the range "5-8" gives the
            // first page "5".
            record.firstPage =
                wxString::Format("%ld", std::strtol(page.utf8_str(), nullptr, 10));
        }
        names.Add(display);
        // The display name is the key under which the user's choice is looked up again. Two ranges
        // with the same name are both listed, and the later record replaces the earlier one.
        media[display] = record;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_media = media;
}

// Hands out a copy, so the caller can use it after the lock is gone. `record` stays as it was when
// the name is unknown.
bool JobDataProvider::FindMediaRecord(const wxString &media, MediaRecord &record) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const auto found = m_media.find(media);
    if (found == m_media.end())
        return false;
    record = found->second;
    return true;
}

wxString JobDataProvider::GetMediaPageSize(const wxString &media)
{
    MediaRecord record;
    return FindMediaRecord(media, record) ? record.pageSize : wxString();
}

// A name without a record is judged by the page size of the job itself.
int JobDataProvider::CheckMediaPageSize(const wxString &media)
{
    MediaRecord record;
    if (!FindMediaRecord(media, record))
        return CheckJobPageSize();
    return PageAnswer(record.width, record.height);
}

bool JobDataProvider::IsExcludedKey(const wxString &key) const
{
    for (const wxString &excluded : m_excludedKeys)
        if (excluded == key)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The work job

int JobDataProvider::PrepareJob(wxString *message)
{
    // Has the server process the work job again for the page to be measured and replaces it with a
    // fresh duplicate. Without a work job there is nothing to do, and that counts as success. On
    // failure `message`, when given, gets a text for the user and the old work job stays the
    // current one.
    CVerifySession &session = CVerifySession::Instance();
    const wxString workJob = GetWorkJobId();
    if (workJob.empty())
        return 0;
    wxString outputProfile, status;
    GetJobAttribute(workJob, "KVOutProfile", outputProfile, true);
    GetJobAttribute(session.GetJobId(), "status", status, true);
    const std::string work = Local(workJob);
    const wxString server = session.GetServerIp();
    // Gives every failure below the same form: the server's code as the answer and the text for
    // the caller that asked for one.
    auto refused = [&](int result, const wxString &text) {
        if (message)
            *message = text;
        return result;
    };
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        JOBM_Session jobs = m_server->jobSession;
        // For a spooled job the work job came from a temporary job, its parent, which is cancelled
        // here. Its result is not looked at, as the new work job does not depend on it.
        if (status.CmpNoCase("done spooling") == 0) {
            wxString parent;
            if (GetJobAttribute(workJob, "parent job ID", parent, true) == 0 && !parent.empty())
                JOBM_performActionForSingleJob(jobs, AMBREL_ACTION_CANCEL, Local(parent).c_str(),
                                               0);
        }
        // Page 1, unless the output profile is the media's own and the user chose a medium of a
        // mixed-media job: then the first page of that medium's range. With a range "5-8" that is
        // page 5.
        wxString range = "1";
        MediaRecord record;
        if (outputProfile == "DEFAULT_MEDIA" && session.IsMixedMedia() &&
            FindMediaRecord(session.GetSelectedMedia(), record) && !record.firstPage.empty())
            range = record.firstPage;
        // Without its page range the job would be processed from its first
        // page, on that page's media: no new work job is made then.
        result = JOBM_setJobAttribute(jobs, work.c_str(), "KVPageRange", Local(range).c_str(), 0);
        if (result != 0)
            return refused(result,
                           wxString::Format(_("The job could not be prepared: the server %s refused "
                                              "the page range \"%s\" of the work job %s."),
                                            server, range, workJob));
        result = JOBM_performActionForSingleJob(jobs, AMBREL_ACTION_REPROCESS, work.c_str(), 0);
    }
    // Outside the lock, and taken before the result is looked at, so it also follows a refusal.
    Pause(m_timing.preparePauseMs);
    if (result != 0)
        return refused(result, wxString::Format(_("The job could not be prepared: the server %s "
                                                  "refused to process the work job %s again."),
                                                server, workJob));
    // The lock stays held until the new id is stored, so other threads see either the old work job
    // or the new one.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char newId[AMBREL_WORK_JOB_ID_SIZE] = {};
    result = JOBM_performActionAndWaitForNewJobID(m_server->jobSession, AMBREL_ACTION_DUPLICATE,
                                                  work.c_str(), newId, 0);
    newId[sizeof newId - 1] = '\0';
    // Success without an id counts as a failure, since otherwise the work job would be lost when
    // the empty id replaced the old one.
    if (result == 0 && newId[0] == '\0')
        result = kPrintingIncomplete;
    if (result != 0)
        return refused(result, wxString::Format(_("The job could not be prepared: the server %s "
                                                  "refused to make a new work job from the work job %s."),
                                                server, workJob));
    // The old work job goes after the new one exists; a refusal further up therefore leaves it
    // usable.
    JOBM_performActionForSingleJob(m_server->jobSession, AMBREL_ACTION_CANCEL, work.c_str(), 0);
    m_workJobId = wxString::FromUTF8(newId);
    session.SetWorkJobId(m_workJobId);
    return 0;
}

// Gives a printed page's job the properties of the customer's job, with the chosen media on top. A
// refused property does not stop the rest; the first refusal is the answer and `refusedKey` names
// it. When the attributes did not arrive, the answer is the timeout and the key stays empty, from
// which PrintFile tells the two cases apart.
int JobDataProvider::CopyJobProperties(JOBM_Session session, const wxString &jobId,
                                       wxString *refusedKey)
{
    if (refusedKey)
        refusedKey->clear();
    // Wait for the work job's attribute request.
    if (TicketStatus(&m_server->ticket) != 0)
        NB_block(&m_server->ticket);
    // The end of the request alone is not enough: the callback fills the list after it, and the
    // ready flag is set last.
    const int waited = WaitForAttributes();
    if (waited != 0)
        return waited;

    // Copied under m_dataLock, which is given back before m_lock is taken and before the server
    // calls start.
    std::vector<Server::Attribute> list;
    {
        std::lock_guard<std::mutex> hold(m_dataLock);
        list = m_server->list;
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const std::string job = Local(jobId);
    int first = 0;
    wxString firstKey;
    // Keeps the first refusal and its key, and goes on with the others.
    auto set = [&](const wxString &key, const wxString &value) {
        const int result =
            JOBM_setJobAttribute(session, job.c_str(), Local(key).c_str(), Local(value).c_str(), 0);
        if (result != 0 && first == 0) {
            first = result;
            firstKey = key;
        }
    };
    for (const Server::Attribute &attribute : list) {
        // Left out are flagged attributes, the excluded keys, and the range lists of a mixed-media
        // job, as the page prints on a single medium.
        if (attribute.flag != 0 || IsExcludedKey(attribute.key) ||
            attribute.key.Contains("RangeNum") || attribute.key.Contains("RangeProp"))
            continue;
        // "*" is no value of its own, so the server's default takes its place; a key without a
        // default is left out, and so is one with an empty value.
        if (attribute.value == "*") {
            wxString value;
            if (GetAttributeDefault(attribute.key, value) == 0)
                set(attribute.key, value);
        } else if (!attribute.value.empty()) {
            set(attribute.key, attribute.value);
        }
    }
    set("KVMMInUse", "false");
    wxString mediaKey;
    // Comes after the copying, so that the values of the chosen medium replace those just copied
    // from the job.
    const int media = SetMediaProperties(session, jobId, &mediaKey);
    if (media != 0 && first == 0) {
        first = media;
        firstKey = mediaKey;
    }
    // The customer's own rotation is on the list of excluded keys, so this is the one place that
    // sets it.
    if (CVerifySession::Instance().GetPageKind() == 4)
        set("KVUserRotate180", "True");
    if (first != 0)
        std::fprintf(stderr, "Could not map attrs. %s\n",
                     static_cast<const char *>(ResultName(first).utf8_str()));
    if (refusedKey)
        *refusedKey = firstKey;
    return first;
}

// Takes the media settings from the record of the chosen range when the job is mixed and the
// choice has a record, else from the work job's stored attributes. The values are collected first
// and sent afterwards.
int JobDataProvider::SetMediaProperties(JOBM_Session session, const wxString &jobId,
                                        wxString *refusedKey)
{
    if (refusedKey)
        refusedKey->clear();
    CVerifySession &verify = CVerifySession::Instance();
    wxString pageSize, mediaType, pageDelivery, inputSlot, mid, pcName, custom;
    MediaRecord record;
    const wxString selected = verify.GetSelectedMedia();
    // "Default" stands for the job's own media, and a name without a record is treated in the same
    // way.
    if (verify.IsMixedMedia() && selected != "Default" && FindMediaRecord(selected, record)) {
        pageSize = record.pageSize;
        mediaType = record.mediaType;
        pageDelivery = record.pageDelivery;
        inputSlot = record.inputSlot;
        mid = record.paperCatalogMid;
        pcName = record.paperCatalogName;
        // The same form as the server's own attribute, two numbers with a blank: 612 by 792
        // becomes "612 792".
        custom = wxString::Format("%d %d", record.width, record.height);
    } else {
        std::lock_guard<std::mutex> hold(m_dataLock);
        auto get = [this](const char *key) {
            // A search, not an index, so that a missing key is not added to the stored map.
            const auto found = m_attributes.find(key);
            return found == m_attributes.end() ? wxString() : found->second;
        };
        mediaType = get("KVMediaType");
        pageDelivery = get("KVPageDelivery");
        inputSlot = get("InputSlot");
        mid = get("KVPCMID");
        pcName = get("KVPCName");
        pageSize = get("PageSize");
        custom = get("CustomPageSize");
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const std::string job = Local(jobId);
    int first = 0;
    // As in CopyJobProperties, the first refusal is kept and the remaining properties are still
    // sent.
    auto set = [&](const char *key, const wxString &value) {
        const int result = JOBM_setJobAttribute(session, job.c_str(), key, Local(value).c_str(), 0);
        if (result != 0 && first == 0) {
            first = result;
            if (refusedKey)
                *refusedKey = key;
        }
    };
    set("KVMediaType", mediaType);
    // The media type above is sent even when it is empty. From here on an empty value is not sent,
    // so whatever the job already has stays in force.
    if (!pageDelivery.empty())
        set("KVPageDelivery", pageDelivery);
    if (!inputSlot.empty())
        set("InputSlot", inputSlot);
    if (!mid.empty())
        set("KVPCMID", mid);
    if (!pcName.empty())
        set("KVPCName", pcName);
    if (!pageSize.empty()) {
        // The dimensions are sent just for a page size that names them; a mixed-media record has
        // numbers for a standard size too, and those are not needed.
        if (pageSize.Contains("CustomPageSize") && !custom.empty())
            set("CustomPageSize", custom);
        set("PageSize", pageSize);
    }
    return first;
}

// Cancels the work job on the server. It is forgotten only when the server agrees, so after a
// failure a later call, or the destructor, tries again. Without a work job the answer is
// kPrintingIncomplete.
int JobDataProvider::ReleaseJob()
{
    CVerifySession &session = CVerifySession::Instance();
    const wxString workJob = GetWorkJobId();
    if (workJob.empty())
        return kPrintingIncomplete;
    wxString status, parent;
    GetJobAttribute(session.GetJobId(), "status", status, false);
    // Asked for whatever the status is; when it cannot be read, nothing is cancelled and the code
    // comes back.
    const int read = GetJobAttribute(workJob, "parent job ID", parent, false);
    if (read != 0)
        return read;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The temporary job of a spooled job goes before the work job made from it.
    if (status.CmpNoCase("done spooling") == 0)
        JOBM_performActionForSingleJob(m_server->jobSession, AMBREL_ACTION_CANCEL,
                                       Local(parent).c_str(), 0);
    const int result = JOBM_performActionForSingleJob(m_server->jobSession, AMBREL_ACTION_CANCEL,
                                                      Local(workJob).c_str(), 0);
    if (result == 0) {
        m_workJobReleased = true;
        m_workJobId.clear();
    }
    return result;
}

// ---------------------------------------------------------------------------
// Printing a file

int JobDataProvider::PrintFile(const wxString &path, IPrintingWorker &worker)
{
    // Sends one page file to the server's print queue: it waits for the attribute request, opens a
    // download session, gives the new job its properties and then transfers the file. The worker
    // is asked about a cancel between the steps and in the transfer loop, and messages go to it as
    // requests, not shown from here.
    Server &server = *m_server;
    int status = TicketStatus(&server.ticket);
    if (status != 0) {
        // Still pending: wait for the request, then look again.
        NB_block(&server.ticket);
        status = TicketStatus(&server.ticket);
    }
    if (worker.IsCancelled())
        return kPrintingStopped;

    const wxString fileName = path.AfterLast(wxFileName::GetPathSeparator());
    // Searched from the end, so "page.final.ps" gives the job name "page.final". A file without a
    // dot gives an empty job name.
    const int dot = fileName.Find('.', true);
    const std::string jobName = dot == wxNOT_FOUND ? std::string() : Local(fileName.Left(dot));
    const std::string user = Utf8(wxGetUserId());
    const std::string transferPath(path.fn_str());
    // Still not 0 after waiting means that the attribute request failed. Without attributes the
    // page would not match the job, so no download is opened.
    if (status != 0) {
        std::fprintf(stderr, "Could not open dl session.\n");
        return status;
    }
    KVTM_Handle connection = GetConnection();
    DL_Session download = nullptr;
    int result = DL_openSession(connection, "print", jobName.c_str(), user.c_str(), &download, 0);
    if (result != 0) {
        std::fprintf(stderr, "Could not open jobm session.\n");
        return worker.IsCancelled() ? kPrintingStopped : result;
    }
    NB_Ticket transfer{};
    // Tells the ends below whether there is a ticket to wait for and destroy.
    bool transferSet = false;
    bool complete = false;
    // A property the server refused: the page would print unlike the job.
    int refusal = 0;
    wxString refusedKey;
    if (!worker.IsCancelled()) {
        char id[AMBREL_WORK_JOB_ID_SIZE] = {};
        // The server gives the job its id before data is sent, which is what makes it possible to
        // set the properties first.
        result = DL_getJobID(download, id, 0);
        id[sizeof id - 1] = '\0';
        if (result != 0 || id[0] == '\0') {
            std::fprintf(stderr, "Could not retieve job id.\n");
        } else if (!worker.IsCancelled()) {
            const wxString jobId = wxString::FromUTF8(id);
            {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                // Recorded before the properties are set, so GetLastPrintedJobId may name a job
                // that was refused or cancelled afterwards.
                m_lastPrintedJobId = jobId;
            }
            refusal = CopyJobProperties(GetJobSession(), jobId, &refusedKey);
            const int kind = CVerifySession::Instance().GetPageKind();
            // Pages of kind 1 and 2 keep the simulation copied from the job; for the other kinds
            // it is switched off, and a refusal there counts like a refused property.
            if (refusal == 0 && kind != 1 && kind != 2) {
                refusal = SetNoSimulation(jobId);
                if (refusal != 0)
                    refusedKey = "KVSimulation";
            }
            if (refusal == 0)
                SetPrintedBy(jobId);
            if (refusal == 0 && !worker.IsCancelled()) {
                NB_zero(&transfer);
                transferSet = true;
                result = DL_writeFile(download, transferPath.c_str(), &transfer);
                if (result == 0) {
                    // Starts below 0, so that the first progress above 0 is written.
                    float shown = -1;
                    float previous = -1;
                    int still = 0;
                    int error = 0;
                    bool stalled = false;
                    for (;;) {
                        float percent = 0;
                        error = 0;
                        // There are two kinds of failure: the transfer's own error, and that of
                        // the check itself, which counts when the transfer reports none.
                        const int checked = NB_checkTicket(&transfer, &percent, 0, &error);
                        if (error == 0)
                            error = checked;
                        // Written when more than one percent was gained since the last output,
                        // over the same line because of the leading carriage return.
                        if (percent > shown + 1) {
                            std::fprintf(stderr, "%c%g%%    ", '\r', percent);
                            shown = percent;
                        }
                        if (error != 0 || percent >= 100 || worker.IsCancelled())
                            break;
                        if (percent != previous) {
                            previous = percent;
                            still = 0;
                        }
                        // The time counts from the last change of the percentage, so a slow
                        // transfer that moves is not given up. With a limit of 2000 and a
                        // standstill at 30 percent, four pauses of 512 make 2048 and the loop
                        // ends.
                        if (still >= m_timing.transferStallMs) {
                            stalled = true;
                            break;
                        }
                        // Asked more often towards the end, so that the finish is noticed quickly.
                        const int pause = percent < 50 ? 512 : percent < 90 ? 256 : 64;
                        Pause(pause);
                        still += pause;
                    }
                    std::fprintf(stderr, "\n");
                    if (error != 0) {
                        std::printf("bad: DL_writeFile (done) returns error %d\n", error);
                        std::fflush(stdout);
                    } else if (!stalled && !worker.IsCancelled()) {
                        // Reached when the loop ended at 100 percent without an error, a stall or
                        // a cancel.
                        complete = true;
                    }
                }
            }
        }
    }
    // The download is cancelled before the wait, so that the wait does not last for the whole
    // file. The wait itself is needed because the ticket is a local variable and the library may
    // use it until the transfer has ended.
    if (worker.IsCancelled()) {
        DL_cancel(download, 0);
        DL_closeSession(download, 0);
        if (transferSet) {
            NB_block(&transfer);
            NB_destroy(&transfer);
        }
        return kPrintingStopped;
    }
    // After a refusal the transfer was not started, so there is no ticket to wait for here.
    if (refusal != 0) {
        // Nothing is transferred and the job is cancelled, not submitted.
        DL_cancel(download, 0);
        DL_closeSession(download, 0);
        const wxString server = CVerifySession::Instance().GetServerIp();
        const wxString page = dot == wxNOT_FOUND ? fileName : fileName.Left(dot);
        MessageBoxRequest request;
        request.message =
            refusedKey.empty()
                ? wxString::Format(_("The job's properties could not be read from the server %s.\n"
                                     "The page \"%s\" was not printed."),
                                   server, page)
                : wxString::Format(_("The server %s refused the job property \"%s\".\n"
                                     "The page \"%s\" was not printed."),
                                   server, refusedKey, page);
        request.caption = wxT("Halvo Kelpin");
        request.style = wxOK | wxICON_ERROR;
        worker.RequestMessage(request);
        return refusal;
    }
    DL_closeSession(download, 0);
    // Covers a missing job id, a failed start, a transfer error and a stall alike: the user gets
    // one message, and the answer is kPrintingIncomplete in place of the server's code.
    if (!complete) {
        MessageBoxRequest request;
        request.message = "Failed to initialize job.";
        request.caption = wxMessageBoxCaptionStr;
        request.style = wxOK | wxCENTRE;
        worker.RequestMessage(request);
        result = kPrintingIncomplete;
    }
    // As with a cancel, the ticket must be finished before this function's stack goes away.
    if (transferSet) {
        NB_block(&transfer);
        NB_destroy(&transfer);
    }
    return result;
}

// The word depends on the server's version, as the session recorded it. StoreJobAttributes takes
// both words as no simulation.
int JobDataProvider::SetNoSimulation(const wxString &jobId)
{
    return SetJobAttribute(jobId, "KVSimulation",
                           CVerifySession::Instance().IsServerVersionOk() ? "SIMNONE" : "NONE");
}

// ---------------------------------------------------------------------------
// Server profiles, localisation, tickets, paper catalogue

int JobDataProvider::GetOutputProfileDescription(const wxString &profile, wxString &description)
{
    // A profile "Foo" is asked for as "ICC.OUTPUT.Foo.DESC".
    const std::string key = "ICC.OUTPUT." + Local(profile) + ".DESC";
    char *value = nullptr;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        result = COLR_getProperty(m_server->colourSession, key.c_str(), &value, nullptr);
    }
    if (result == 0 && value != nullptr) {
        wxString text = FromServer(value);
        // Empty after the UTF-8 conversion can mean bytes in another encoding, so they are read as
        // ISO 8859-1, which accepts any byte.
        if (text.empty())
            text = wxString(value, wxConvISO8859_1);
        description = text;
    }
    ambrel_free(value);
    return result;
}

int JobDataProvider::MapDescriptionToProfile(const wxString &description, wxString &profile)
{
    // The reverse of GetOutputProfileDescription. The server's mapping gets the description with a
    // byte-order mark, and `profile` stays as it was when nothing matches.
    const std::string text = WithBom(Local(description));
    char *key = nullptr;
    int result;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        result = ICCM_mapDescriptionToProfile(m_server->colourSession, text.c_str(), &key, 0);
    }
    if (result == 0 && key != nullptr)
        profile = FromServer(key);
    ambrel_free(key);
    return result;
}

// Reads the whole profile into memory before the file is written, so a broken transfer leaves an
// existing file at `path` alone. Each failure after the opening gives kSavedProfileInvalid.
int JobDataProvider::SaveServerProfile(const wxString &profile, const wxString &path)
{
    ICCM_Profile record{};
    std::vector<unsigned char> bytes;
    bool good = false;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const int opened =
            ICCM_openProfile(m_server->colourSession, Local(profile).c_str(), 1, &record, 0);
        if (opened != 0)
            return opened;
        unsigned char header[4];
        int count = 4;
        if (ICCM_readProfile(&record, header, &count, 0) == 0 && count == 4) {
            // An ICC profile starts with its own size in four bytes, highest byte first: 00 02 10
            // 00 is 135168. The 128 below is the length of the ICC header, under which no profile
            // can be complete.
            const std::uint32_t size = (std::uint32_t(header[0]) << 24) |
                                       (std::uint32_t(header[1]) << 16) |
                                       (std::uint32_t(header[2]) << 8) | header[3];
            // The header's size is only a claim: the buffer grows with what arrives.
            if (size >= 128 && size <= 0x7fffffffu) {
                // The four size bytes are part of the profile and have been read already, so they
                // go in first.
                bytes.assign(header, header + 4);
                good = true;
                std::vector<unsigned char> chunk(65536);
                while (bytes.size() < size) {
                    // `want` goes in as the count asked for and comes back as the count read. For
                    // 135168 bytes the full reads are 65536, 65536 and 4092, with the first four
                    // bytes already there.
                    int want = static_cast<int>(
                        std::min<std::uint64_t>(size - bytes.size(), chunk.size()));
                    // Fewer bytes than asked for are fine and the loop goes on. None at all would
                    // loop for ever, and a count above the buffer's size would copy beyond it, so
                    // both end the reading as failed.
                    if (ICCM_readProfile(&record, chunk.data(), &want, 0) != 0 || want <= 0 ||
                        static_cast<size_t>(want) > chunk.size()) {
                        good = false;
                        break;
                    }
                    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + want);
                }
            }
        }
        // Runs whether the reading worked or not, as the profile was opened at this point.
        ICCM_closeProfile(&record, nullptr, 0);
    }
    if (!good)
        return kSavedProfileInvalid;
    // Written beside the target and renamed only when complete.
    if (brain_ReplaceFile(path.fn_str(), bytes.data(), bytes.size()) != 0)
        return kSavedProfileInvalid;
    return 0;
}

wxString JobDataProvider::LocalisationCode(long code)
{
    // The codes are wxWidgets 2.8 language numbers, in which the regional forms of a language
    // follow one another, hence the ranges: 90 gives "de". A number outside them, -1 included,
    // ends at "en".
    if (code == 44)
        return "zh_CN";
    if (code == 54 || code == 55)
        return "nl";
    if (code >= 56 && code <= 71)
        return "en";
    if (code >= 78 && code <= 83)
        return "fr";
    if (code >= 87 && code <= 92)
        return "de";
    if (code == 108 || code == 109)
        return "it";
    if (code == 110)
        return "ja";
    if (code == 150 || code == 151)
        return "pt";
    if (code >= 175 && code <= 195)
        return "es";
    return "en";
}

int JobDataProvider::LocaliseServerValue(wxString &value)
{
    // The program's language: the session's language id (start-up gives the
    // locale that language), else the current locale's.
    long language = -1;
    // A missing or non-numeric id in the session leads to the current locale's language.
    const wxString id = CVerifySession::Instance().GetLanguageId();
    if (id.empty() || !id.ToLong(&language))
        language = commonui::CurrentWx28LanguageCode();
    const std::string code(LocalisationCode(language).utf8_str());
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    LOCL_Session localisation = nullptr;
    // A session for this one text, in the program's language, separate from the one
    // OpenLocalisationSession keeps. When the server does not offer the language, English is tried
    // before giving up.
    int result = LOCL_openSession(m_server->connection, 0, code.c_str(), "UTF8", &localisation, 0);
    if (result != 0) {
        localisation = nullptr;
        result = LOCL_openSession(m_server->connection, 0, "en", "UTF8", &localisation, 0);
        if (result != 0)
            return result;
    }
    char *text = nullptr;
    result = LOCL_getStringWithContext(localisation, 0, Local(value).c_str(), &text, 0);
    // `value` is replaced when a translation came, so after a failure the caller still has the
    // server's own word.
    if (result == 0 && text != nullptr)
        value = FromServer(text);
    ambrel_free(text);
    LOCL_closeSession(localisation, 0);
    return result;
}

namespace {

// The first "VelmarState" string of a ticket.
int TicketState(KVTM_Handle connection, int ticket, wxString &state)
{
    // Asks for this one string, and `state` stays as it was when the ticket has none. The returned
    // list is freed here after its text has been copied.
    const char *keys[] = {"VelmarState"};
    char **strings = nullptr;
    int count = 1;
    const int result =
        PAGEMAN_GetStringsFromTicket(connection, ticket, 2, 1, keys, &strings, &count, 0);
    if (result == 0 && strings != nullptr && count > 0)
        state = FromServer(strings[0]);
    if (strings != nullptr)
        freeStringList(strings, count);
    return result;
}

} // namespace

// Reads the output profile that the job was really printed with from its ticket. A job without a
// "VDR ID" has no ticket, which is told apart from a server failure by kNoTicket.
int JobDataProvider::GetTicketOutputProfile(const wxString &jobId, wxString &profile)
{
    wxString vdr;
    int result = GetJobAttribute(jobId, "VDR ID", vdr, true);
    if (result != 0)
        return result;
    if (vdr.empty())
        return kNoTicket;
    const int ticket = static_cast<int>(std::strtol(vdr.utf8_str(), nullptr, 10));
    wxString state;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        result = TicketState(m_server->connection, ticket, state);
    }
    if (result != 0)
        return result;
    // A state with "output_profile=Foo," gives "%Foo". Without that entry the answer is "%" alone,
    // still with 0 as the result.
    profile = "%" + ValueAfter(state, "output_profile", ',');
    return 0;
}

// Reads two independent things from the job's ticket: the calibration time from its state text and
// the measurement's name from its goal data. The result is that of the goal data; a missing time
// just leaves `dateTime` as it was.
int JobDataProvider::GetTicketCalibration(const wxString &jobId, wxString &name,
                                          wxString &dateTime)
{
    wxString vdr;
    int result = GetJobAttribute(jobId, "VDR ID", vdr, true);
    if (result != 0)
        return result;
    if (vdr.empty())
        return kNoTicket;
    const int ticket = static_cast<int>(std::strtol(vdr.utf8_str(), nullptr, 10));
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    wxString state;
    if (TicketState(m_server->connection, ticket, state) == 0)
        dateTime = ValueAfter(state, "calibration_datetime", ',');
    char *data = nullptr;
    int length = 0;
    result = PAGEMAN_GetDataFromTicket(m_server->connection, ticket, 2, 1, "CalibMGoalData", &data,
                                       &length, 0);
    if (result == 0 && data != nullptr && length > 0) {
        // Built with the length given, so the data need not end in a zero.
        std::string bytes(data, static_cast<size_t>(length));
        if (bytes.compare(0, 3, kBom) == 0)
            bytes.erase(0, 3);
        wxString text = wxString::FromUTF8(bytes.c_str(), bytes.size());
        // The value runs to the line end; with lines ending in CR and LF the CR would stay at its
        // end and is removed.
        wxString value = ValueAfter(text, "MEASDSC", '\n');
        value.Replace("\r", "");
        // Without the keyword `name` keeps its value, while a keyword with nothing behind it sets
        // an empty name.
        if (text.Contains("MEASDSC"))
            name = value;
    }
    ambrel_free(data);
    return result;
}

// Both the catalogue name and the number must be there; empty or "-1" in either means that the job
// uses no catalogue entry. `mediaId` is written on success alone.
bool JobDataProvider::GetPaperCatalogMid(int &mediaId)
{
    const wxString job = CVerifySession::Instance().GetJobId();
    wxString name, mid;
    if (GetJobAttribute(job, "KVPCName", name, true) != 0 ||
        GetJobAttribute(job, "KVPCMID", mid, true) != 0)
        return false;
    if (name.empty() || mid.empty() || name == "-1" || mid == "-1")
        return false;
    mediaId = static_cast<int>(std::strtol(mid.utf8_str(), nullptr, 10));
    return true;
}

bool JobDataProvider::PaperCatalogProfilesMatch(int mediaId)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    char *front = nullptr;
    char *back = nullptr;
    // The back side is asked for only when the front side could be read. A failed request or a
    // missing value counts as no match, so two absent profiles are not taken for equal.
    const bool read =
        PCAT_getInternalValueForMID(m_server->connection, mediaId, "FrontColorProfile", &front,
                                    0) == 0 &&
        PCAT_getInternalValueForMID(m_server->connection, mediaId, "BackColorProfile", &back, 0) ==
            0;
    const bool same = read && front != nullptr && back != nullptr && std::strcmp(front, back) == 0;
    ambrel_free(front);
    ambrel_free(back);
    return same;
}

bool JobDataProvider::MediaHasPaperCatalogEntry(const wxString &media)
{
    MediaRecord record;
    if (!FindMediaRecord(media, record))
        return false;
    // A record without an id counts as 0 here, so "-1" is what marks a medium as having no entry.
    const long id =
        record.paperCatalogMid.empty() ? 0 : std::strtol(record.paperCatalogMid.utf8_str(), nullptr, 10);
    return id != -1;
}

// ---------------------------------------------------------------------------
// Result upload

int JobDataProvider::UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                                   int retentionDays)
{
    // UploadResults removes outdated run folders, makes the folders it needs on the server and
    // puts a test's two files into the run's folder. This pair gives the local measurement file
    // and the name that the files get on the server.
    struct Files
    {
        const char *measurement;
        const char *server; // base name of the .it8 and .xml files
    };
    static const Files kFiles[] = {
        {"KLP_MeasurementPage_Simulated_CMYK_Color_Space_WithXYZData.it8", "cmyk"},
        {"KLP_MeasurementPage_Simulated_RGB_Color_Space_WithXYZData.it8", "rgb"},
        {"KLP_MeasurementPage_Halvo_Printer_Color_Space_WithXYZData.it8", "output"},
        {"KLP_MeasurementPage_Halvo_Printer_Color_Space_Rotated_WithXYZData.it8", "printer"},
        {"KLP_MeasurementPage_Halvo_Printer_Color_Space_Rotated_Remeasure_WithXYZData.it8",
         "device"},
    };
    // Tests 2 to 6 have files: test 4 gives the third entry, "output". For another number the
    // folders are made and nothing is uploaded.
    const Files *files = test >= 2 && test <= 6 ? &kFiles[test - 2] : nullptr;
    const std::string run = std::string(kResultsFolder) + "/" + Utf8(runFolder);
    // Today is the date at the start of the run folder's name, not the clock's. When the name has
    // no valid date, nothing is removed.
    long today = 0;
    const bool haveToday = DayNumber(Utf8(runFolder), today);

    // Held until the end, so other calls that need the lock wait for the whole upload.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    FT_Session transfer = nullptr;
    int result = FT_openSession(m_server->connection, &transfer, 0);
    if (result != 0)
        return result;
    int exists = 0;
    const int checked = FT_fileExists(transfer, kResultsFolder, &exists, 0);
    // Removal is tried unless the results folder is known to be missing. The mark is set before
    // the listing, so it happens at most once for this object, even when the listing fails.
    if ((checked != 0 || exists != 0) && !m_foldersPruned) {
        m_foldersPruned = true;
        FT_DirList list{};
        if (haveToday && FT_dirList(transfer, kResultsFolder, &list, 0) == 0) {
            for (int i = 0; i < list.count; ++i) {
                const FT_DirEntry &entry = list.entries[i];
                if ((entry.flags & FT_FLAG_FOLDER) == 0 || entry.name == nullptr)
                    continue;
                const std::string name = entry.name;
                // The limit is three times the retention period: with 30 days, a folder 90 days
                // old stays and one 91 days old goes. The factor is a long long, so a large period
                // does not overflow.
                long day = 0;
                // Only run folders: all digits, starting with a valid date.
                if (!AllDigits(name) || !DayNumber(name, day))
                    continue;
                // Whatever the period, a folder of today or later (other
                // runs of today, a clock that runs ahead) is never removed.
                if (day < today && today - day > 3LL * retentionDays)
                    FT_rmrfdir(transfer, (std::string(kResultsFolder) + "/" + name).c_str(), 0);
            }
        }
        ambrel_free(list.entries);
    }
    // Made only when the server clearly said that the folder is missing; the parent comes first,
    // as the results folder lies in it.
    if (checked == 0 && exists == 0) {
        int ossory = 0;
        if (FT_fileExists(transfer, kOssoryFolder, &ossory, 0) == 0) {
            if (ossory == 0)
                FT_mkdir(transfer, kOssoryFolder, 0);
            FT_mkdir(transfer, kResultsFolder, 0);
        }
    }
    int failure = 0;
    int runExists = 0;
    // A failed check is treated like a missing folder: making it is tried, and that result
    // decides.
    int ready = FT_fileExists(transfer, run.c_str(), &runExists, 0);
    if (ready != 0 || runExists == 0)
        ready = FT_mkdir(transfer, run.c_str(), 0);
    if (ready != 0) {
        failure = ready;
    } else if (files != nullptr) {
        wxString local = localFolder;
        // Adds the separator when the folder's name lacks it, as the file name is simply put
        // behind it.
        if (!local.empty() && !wxFileName::IsPathSeparator(local.Last()))
            local += wxFileName::GetPathSeparator();
        const std::string measurement = Utf8(local + files->measurement);
        const std::string results = Utf8(local + files->server + ".xml");
        // For test 2 the files become "cmyk.it8" and "cmyk.xml" in the run's folder. The local
        // results file already has the short name, while the measurement file is renamed.
        const std::string serverBase = run + "/" + files->server;
        int put = FT_putFile(transfer, measurement.c_str(), (serverBase + ".it8").c_str(), 0);
        if (put != 0 && failure == 0)
            failure = put;
        // Sent even when the first file failed; `failure` keeps the earlier code.
        put = FT_putFile(transfer, results.c_str(), (serverBase + ".xml").c_str(), 0);
        if (put != 0 && failure == 0)
            failure = put;
    }
    // The session is closed on this way in each case, and its result counts when nothing failed
    // before.
    result = FT_closeSession(transfer, 0);
    return failure != 0 ? failure : result;
}

// ---------------------------------------------------------------------------
// State

KVTM_Handle JobDataProvider::GetConnection() const
{
    // The lock covers reading the handle, not its later use: a caller must not keep it beyond a
    // Disconnect.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_server->connection;
}

// The handle changes when OpenSessions runs again, so it should be fetched anew for each use.
JOBM_Session JobDataProvider::GetJobSession() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_server->jobSession;
}

wxString JobDataProvider::GetWorkJobId() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_workJobId;
}

bool JobDataProvider::IsWorkJobReleased() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_workJobReleased;
}

wxString JobDataProvider::GetLastPrintedJobId() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_lastPrintedJobId;
}

// A copy, taken under the lock that StoreJobAttributes uses, so a callback arriving later does not
// change what the caller holds.
std::map<wxString, wxString> JobDataProvider::GetAttributeMap() const
{
    std::lock_guard<std::mutex> hold(m_dataLock);
    return m_attributes;
}

bool JobDataProvider::IsPrinterDescriptionLoaded() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_printerDescriptionLoaded;
}

std::vector<commonui::PpdPaperSize> JobDataProvider::GetPaperSizes() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_paperSizes;
}

} // namespace kelpin
