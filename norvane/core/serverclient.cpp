/*
 * Keeps one login per print server in a fixed table of slots and runs color, setting, job, ticket
 * and upload calls over those logins. Most calls find their slot with GetSlot, which connects on
 * first use, then open a short session on the slot's handle and close it again. A slot's name and
 * its handle are separate state: the name reserves the slot even when the login failed, so a valid
 * slot can have a null handle. Values found in a job's ticket do not go back to the caller but
 * into CMatchSession, through ReadTicketValues and StoreJobValue.
 */
#include "norvane/core/serverclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <thread>
#include <vector>

#include <loki/Singleton.h>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include "common-ui/profileconfig.h"
#include "common-ui/secrets/secrets.h"
#include "norvane/core/constants.h"
#include "norvane/core/matchsession.h"

namespace norvane {

namespace {

// DefaultLifetime destroys the client at program exit, which runs the destructor that wipes the
// credential.
typedef Loki::SingletonHolder<CServerClient, Loki::CreateUsingNew, Loki::DefaultLifetime>
    ServerClientHolder;

const char kBom[] = "\xEF\xBB\xBF";

// The 8-bit form of a text in the C library's encoding; UTF-8 when the text
// cannot be represented there (so that nothing is silently dropped).
std::string To8Bit(const wxString &text)
{
    if (text.empty())
        return std::string();
    const wxScopedCharBuffer local = text.mb_str(wxConvLibc);
    // The text is not empty here, so a null or zero-length result can only mean that the
    // conversion failed.
    if (local.data() != nullptr && local.length() > 0)
        return std::string(local.data(), local.length());
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// A null pointer and bytes that are not valid UTF-8 both give an empty string.
wxString FromUtf8(const char *text) { return text ? wxString::FromUTF8(text) : wxString(); }

// "<XDG config home>/" with the trailing separator.
wxString ConfigHome()
{
    const char *xdg = getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts, as the XDG rules demand; a relative value is ignored and the
    // home directory is used.
    if (xdg != nullptr && *xdg == '/')
        return wxString(xdg) + "/";
    const char *home = getenv("HOME");
    return wxString(home ? home : "") + "/.config/";
}

// The canonical name of the program's current locale, empty without one.
wxString CurrentLocaleName()
{
    const wxLocale *locale = wxGetLocale();
    return locale ? locale->GetCanonicalName() : wxString();
}

// The canonical name of the system's language (such as de_DE), found
// without creating a wxLocale, which would switch the process locale under
// running threads. Where wxWidgets does not know the language (the locale
// is not installed) the name comes from the locale variables; "en_US" when
// they name none.
wxString SystemLanguageName()
{
    const int language = wxLocale::GetSystemLanguage();
    if (language != wxLANGUAGE_UNKNOWN && language != wxLANGUAGE_DEFAULT) {
        const wxString name = wxLocale::GetLanguageCanonicalName(language);
        if (!name.empty())
            return name;
    }
    // This is the order in which the C library ranks these variables, so the first one set
    // decides.
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = getenv(variable);
        if (value == nullptr || *value == '\0')
            continue;
        // "de_DE.UTF-8" and "de_DE@euro" both become "de_DE".
        wxString name = wxString(value).BeforeFirst('.').BeforeFirst('@');
        // Ends the search instead of trying the next variable: LC_ALL=C overrides LANG=de_DE, and
        // the answer is "en_US".
        if (name == "C" || name == "POSIX" || name.empty())
            break;
        return name;
    }
    return "en_US";
}

void DefaultSleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A steady clock, so that setting the system time during an upload cannot look like a stalled
// transfer.
std::chrono::milliseconds DefaultClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// The leading decimal number of a text (0 when it starts with none).
int TicketNumber(const wxString &text)
{
    return static_cast<int>(std::strtol(text.utf8_str().data(), nullptr, 10));
}

} // namespace

// The result comes from malloc or calloc and the caller releases it with free. It is null for a
// null text or when memory runs out. Text that already starts with the mark is copied unchanged,
// so applying this twice does not add a second mark.
char *AddUtf8Bom(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length > 2 && std::memcmp(text, kBom, 3) == 0) {
        char *copy = static_cast<char *>(std::malloc(length + 1));
        if (copy != nullptr)
            std::memcpy(copy, text, length + 1);
        return copy;
    }
    // Three bytes for the mark and one for the terminator, which calloc has already zeroed: "ab"
    // takes 6 bytes.
    char *out = static_cast<char *>(std::calloc(length + 4, 1));
    if (out != nullptr) {
        std::memcpy(out, kBom, 3);
        std::memcpy(out + 3, text, length);
    }
    return out;
}

wxString ServerClientSettingsPath() { return commonui::CProfileConfig::UserFile(kSuiteTitle); }

// False means the file was not used and the settings are untouched. On true, a value that is
// missing from the file keeps what the caller had set, so defaults go in before the call.
bool ReadServerClientSettings(ServerClientSettings &settings)
{
    const wxString path = ServerClientSettingsPath();
    struct stat st;
    if (stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Any permission bit for group or others rejects the whole file: 0600 is read, 0640 is not.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return false; // the credential must not be readable by others
    wxLogNull noLog;
    // The user's file only: a machine-wide file is readable by everyone.
    const commonui::CProfileConfig config(path, wxString());
    wxString credential = config.ReadString("/Server/ClientCredential", wxString());
    if (!credential.empty()) {
        // Held for every login of the session: no core dump may carry it.
        commonui::KeepSecretsOutOfCoreDumps();
        settings.clientCredential = std::string(credential.utf8_str());
        commonui::WipeText(credential);
    }
    const wxString address = config.ReadString("/Server/InternalAddress", wxString());
    if (!address.empty())
        settings.internalAddress = std::string(address.utf8_str());
    const long seconds = config.ReadLong("/Server/UploadStallSeconds", 0);
    // Zero and negative values keep the current limit. A limit of 0 would end an upload as stalled
    // at the first poll that shows no progress.
    if (seconds > 0)
        settings.uploadStallSeconds = static_cast<int>(seconds);
    return true;
}

bool WriteServerClientSettings(const ServerClientSettings &settings)
{
    wxLogNull noLog;
    // Other values of the suite's file are kept; the file is private (0600).
    commonui::CProfileConfig config(ServerClientSettingsPath(), wxString());
    bool ok = config.WriteString("/Server/ClientCredential",
                                 wxString::FromUTF8(settings.clientCredential.c_str()));
    // The write stands before "&& ok" so that it still runs after an earlier one failed; the other
    // way round, one failure would skip the remaining values.
    ok = config.WriteString("/Server/InternalAddress",
                            wxString::FromUTF8(settings.internalAddress.c_str())) && ok;
    ok = config.WriteString("/Server/UploadStallSeconds",
                            wxString::Format("%d", settings.uploadStallSeconds)) && ok;
    const std::string file(ServerClientSettingsPath().fn_str());
    // ReadServerClientSettings refuses a file with any group or other permission, so under a
    // common umask such as 022 the values could not be read back without this chmod.
    return chmod(file.c_str(), 0600) == 0 && ok;
}

// ---------------------------------------------------------------------------

CServerClient &CServerClient::Instance() { return ServerClientHolder::Instance(); }

// The delegated constructor sets everything up from the defaults first, then the file's values
// replace them. The stall limit was derived from the defaults, so it is computed again after
// reading.
CServerClient::CServerClient() : CServerClient(ServerClientSettings())
{
    ReadServerClientSettings(m_settings);
    m_stallLimit = std::chrono::seconds(m_settings.uploadStallSeconds);
}

CServerClient::CServerClient(const ServerClientSettings &settings)
    : m_settings(settings), m_sleep(DefaultSleep), m_clock(DefaultClock),
      m_stallLimit(std::chrono::seconds(settings.uploadStallSeconds))
{
    // A null handle means "not logged in" and an empty name means "free slot", so both must hold
    // before the first Connect.
    for (int i = 0; i < kSlotCount; ++i)
        m_handles[i] = nullptr;
}

CServerClient::~CServerClient()
{
    commonui::WipeSecret(m_settings.clientCredential);
}

// An empty function brings back the default. Both are replaced on each call, so passing only a
// sleep function also resets the clock. UploadFile uses the pair for polling and stall detection,
// so a test that fakes one normally needs to fake the other.
void CServerClient::SetSleepFunction(SleepFunction sleep, ClockFunction clock)
{
    m_sleep = sleep ? std::move(sleep) : SleepFunction(DefaultSleep);
    m_clock = clock ? std::move(clock) : ClockFunction(DefaultClock);
}

wxString CServerClient::GetSlotName(int slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_names[slot] : wxString();
}

bool CServerClient::IsSlotLoggedIn(int slot) const { return Handle(slot) != nullptr; }

int CServerClient::FindSlot(const wxString &server) const
{
    // Free slots have empty names and are skipped, so an empty server name never matches one. The
    // comparison is exact: "ps1" and "PS1" would take two slots.
    for (int i = 0; i < kSlotCount; ++i)
        if (!m_names[i].empty() && m_names[i] == server)
            return i;
    return -1;
}

// A result of 0 or more says that the server has a slot, not that it is logged in, since the
// outcome of Connect is not looked at. Once the name is in the table later calls do not log in
// again; that takes an explicit Connect. The result is -1 for an empty name or a full table.
int CServerClient::GetSlot(const wxString &server)
{
    int slot = FindSlot(server);
    if (slot < 0) {
        Connect(server);
        slot = FindSlot(server);
    }
    return slot;
}

int CServerClient::Connect(const wxString &server)
{
    if (server.empty())
        return -1;
    int slot = FindSlot(server);
    if (slot < 0) {
        for (int i = 0; i < kSlotCount && slot < 0; ++i)
            if (m_names[i].empty())
                slot = i;
        if (slot < 0)
            return -1; // all five slots belong to other servers
        // Claimed before the login is tried and kept if it fails, which is how GetSlot still finds
        // the slot afterwards.
        m_names[slot] = server;
    }
    // Connecting again drops the old login first, so a failed reconnect leaves the slot without a
    // handle rather than with the earlier one.
    if (m_handles[slot] != nullptr) {
        INIT_disconnect(m_handles[slot], nullptr);
        m_handles[slot] = nullptr;
    }
    KVTM_Handle handle = nullptr;
    const int rc = KVTM_connectUTF8(To8Bit(server).c_str(), "admin", "SNL_client",
                                    m_settings.clientCredential.c_str(), -1, 5, &handle, 0);
    if (rc == 0)
        m_handles[slot] = handle;
    return rc;
}

int CServerClient::Disconnect(const wxString &server)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return 0;
    // Clearing the name frees the slot for another server, so a slot number kept from before this
    // call may later stand for a different one.
    m_names[slot] = wxString();
    if (m_handles[slot] != nullptr) {
        INIT_disconnect(m_handles[slot], nullptr);
        m_handles[slot] = nullptr;
    }
    return 0;
}

bool CServerClient::GetLoginFields(int slot, std::string &user, std::string &password) const
{
    // Cleared first, so that both are empty on false, and a field the handle lacks stays empty on
    // true.
    user.clear();
    password.clear();
    const KVTM_Handle handle = Handle(slot);
    if (handle == nullptr)
        return false;
    if (handle->userName != nullptr)
        user = handle->userName;
    if (handle->password != nullptr)
        password = handle->password;
    return true;
}

int CServerClient::OpenColorSession(int slot, COLR_Session *session)
{
    *session = nullptr;
    // Accepts the -1 of GetSlot directly, so callers pass its result in unchecked. On every
    // failure *session is null, which CloseColorSession ignores.
    if (slot < 0)
        return -1;
    const KVTM_Handle handle = Handle(slot);
    std::string device;
    int rc = FirstDeviceName(handle, device);
    // The session is opened for the first device the server lists, with the user and password held
    // by the slot's own login.
    if (rc == 0) {
        std::string user, password;
        GetLoginFields(slot, user, password);
        const std::string locale = To8Bit(CurrentLocaleName());
        rc = COLR_openSession(handle, device.c_str(), "ICCM", "ADMIN", locale.c_str(), user.c_str(),
                              password.c_str(), session, 0);
        std::fill(password.begin(), password.end(), '\0');
    }
    if (rc != 0)
        *session = nullptr;
    return rc;
}

int CServerClient::FirstDeviceName(KVTM_Handle handle, std::string &device)
{
    char **devices = nullptr;
    int count = -1;
    int rc = DEV_getDeviceNameList(handle, &devices, &count, 0);
    // An answer without a usable device counts as a failure, because the caller would otherwise
    // open a session with an empty device name.
    if (rc == 0 && (devices == nullptr || count <= 0 || devices[0] == nullptr))
        rc = -1; // no device
    // Copied before the list is freed, since the names belong to the list.
    if (rc == 0)
        device = devices[0];
    if (devices != nullptr)
        freeStringList(devices, count > 0 ? count : 0);
    return rc;
}

void CServerClient::CloseColorSession(COLR_Session session)
{
    if (session != nullptr)
        COLR_closeSession(session, nullptr);
}

int CServerClient::GetColorProperty(const wxString &server, const char *key, wxString &value)
{
    COLR_Session session = nullptr;
    int rc = OpenColorSession(GetSlot(server), &session);
    if (rc != 0)
        return rc;
    char *text = nullptr;
    rc = COLR_getProperty(session, key, &text, nullptr);
    // The value is written only when the server returned a text. A caller that must tell "not set"
    // from an old value passes in an empty string.
    if (rc == 0 && text != nullptr)
        value = FromUtf8(text);
    if (text != nullptr)
        Ambrel_free(text);
    CloseColorSession(session);
    return rc;
}

int CServerClient::SetColorProperty(const wxString &server, const char *key, const wxString &value)
{
    COLR_Session session = nullptr;
    int rc = OpenColorSession(GetSlot(server), &session);
    if (rc != 0)
        return rc;
    rc = COLR_setProperty(session, key, To8Bit(value).c_str(), nullptr);
    CloseColorSession(session);
    return rc;
}

void CServerClient::GetSettingValues(const wxString &server, const char *key, wxArrayString &values,
                                     wxArrayString &labels)
{
    // Values and labels are appended in step, so equal positions belong together as long as the
    // caller passes arrays of equal length. Nothing is cleared first, and a failed step simply
    // adds nothing.
    const int slot = GetSlot(server);
    if (slot < 0)
        return;
    const KVTM_Handle handle = Handle(slot);
    const std::string locale(SystemLanguageName().utf8_str());
    char **devices = nullptr;
    int count = 0;
    DEV_getPrettyDeviceNameList(handle, &devices, &count, 0);
    if (devices == nullptr)
        return;
    if (count > 0 && devices[0] != nullptr) {
        L10N_Session labelSession = nullptr;
        if (L10N_openSession(handle, devices[0], locale.c_str(), "ISO8859_1", &labelSession, 0) == 0) {
            CLDF_Session settingSession = nullptr;
            if (CLDF_openSession(handle, devices[0], 0, 0, 0, 0, 0, &settingSession, 0) == 0) {
                CLDF_setCurrentKey(settingSession, key, 0);
                char *value = nullptr;
                while (CLDF_getNextValue(settingSession, &value, 0) == 0) {
                    const wxString v = FromUtf8(value);
                    values.Add(v);
                    char *label = nullptr;
                    L10N_getString(labelSession, value, &label, 0);
                    // A value without a label is its own label, which keeps both arrays the same
                    // length.
                    labels.Add(label != nullptr ? FromUtf8(label) : v);
                    if (label != nullptr)
                        Ambrel_free(label);
                    if (value != nullptr)
                        Ambrel_free(value);
                    // Reset because the text was just freed; a next call that writes no value must
                    // not leave the old pointer to be used again.
                    value = nullptr;
                }
                CLDF_closeSession(settingSession, 0);
            }
            L10N_closeSession(labelSession, 0);
        }
    }
    freeStringList(devices, count > 0 ? count : 0);
}

// Answers true only if SERVER.conf, per-user or machine-wide, has a non-empty ProgramPath. Only
// then is the text set, to "host/address", or to the host name alone when no address could be
// turned into text.
bool CServerClient::IsRunningOnServer(wxString &text)
{
    const wxString hostName = wxGetHostName();
    // One byte is held back and stays zero, because gethostname need not terminate a name that it
    // cuts off.
    char name[128] = {0};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    addrinfo *addresses = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &addresses) != 0 || addresses == nullptr)
        return false;
    // The first address other than the print server's internal one, else
    // the last one listed.
    wxString chosen;
    for (const addrinfo *a = addresses; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addr == nullptr)
            continue;
        char buffer[INET_ADDRSTRLEN] = {0};
        const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof(buffer)) == nullptr)
            continue;
        // Assigned before the comparison, so an internal address is kept if nothing follows. If
        // the list is internal then external, the second is chosen; if it holds only the internal
        // one, that one is.
        chosen = buffer;
        if (m_settings.internalAddress != buffer)
            break;
    }
    freeaddrinfo(addresses);

    wxLogNull noLog;
    const wxString local = ConfigHome() + "KVT/SERVER.conf";
    wxString programPath;
    {
        // Per-user file first, then the machine-wide one.
        wxFileConfig config("SERVER", "KVT", local, "/etc/xdg/KVT/SERVER.conf",
                            wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE);
        if (!config.Read("ProgramPath", &programPath))
            programPath.clear();
    }
    if (programPath.empty())
        return false;
    text = chosen.empty() ? hostName : hostName + "/" + chosen;
    return true;
}

// True is also the answer when the server cannot be asked or does not return the property. A text
// that was read but holds no number counts as 0 and gives false; "3.1" gives true and "2.9" false.
bool CServerClient::IsCalibrationArchV3(const wxString &server)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return true; // cannot be asked: the shared default
    COLR_Session session = nullptr;
    // Opened only to find out whether a color session is possible; GetColorProperty below opens
    // its own.
    if (OpenColorSession(slot, &session) != 0) {
        // Frees the slot, so that the next GetSlot logs in afresh instead of finding the old entry
        // by name.
        Disconnect(server);
        return true;
    }
    bool result = true;
    wxString text;
    if (GetColorProperty(server, "SYSTEM.ARCH.VERSION.FCAL", text) == 0) {
        std::istringstream in(std::string(text.utf8_str()));
        // Reads the point as the decimal sign whatever the global locale is.
        in.imbue(std::locale::classic());
        double version = 0.0;
        if (!(in >> version))
            version = 0.0;
        result = version >= 3.0;
    }
    CloseColorSession(session);
    return result;
}

// ---------------------------------------------------------------------------
// Print-file upload and jobs.

int CServerClient::UploadFile(const wxString &server, const wxString &filePath, std::string &jobId)
{
    // A file that cannot be read would leave an empty job in the queue.
    if (!wxFileName::IsFileReadable(filePath))
        return -1;
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    const KVTM_Handle handle = Handle(slot);

    wxString jobName = filePath.AfterLast(wxFileName::GetPathSeparator());
    // "a.b.pdf" gives the job name "a.b"; a file name without a dot gives an empty job name.
    jobName = jobName.Contains(".") ? jobName.BeforeLast('.') : wxString();
    const std::string name(jobName.utf8_str());
    const std::string user = To8Bit(wxGetUserName());
    const wxScopedCharBuffer fileBuffer = filePath.fn_str();
    const std::string file(fileBuffer.data() ? fileBuffer.data() : "");

    DL_Session download = nullptr;
    if (DL_openSession(handle, "hold", name.c_str(), user.c_str(), &download, 0) != 0)
        return -1;
    char id[AMBREL_JOB_ID_SIZE + 1] = {0};
    if (DL_getJobID(download, id, 0) != 0) {
        DL_closeSession(download, 0);
        return -1;
    }
    // Set before any data is sent, so the caller has the id of the queued job even if the transfer
    // then fails, and can pass it to PerformJobAction.
    jobId = id;

    SetJobAttribute(server, jobId, "KVSimulation", "MATCHCOPY");
    wxArrayString values, labels;
    GetSettingValues(server, "EXTENDEDBLACK", values, labels);
    // The list is also empty when the settings could not be read, and "BLACKNORMAL" is used then
    // too. The match is case-sensitive.
    SetJobAttribute(server, jobId, "KVPureBlack",
                    values.Index("OFF", true) != wxNOT_FOUND ? "OFF" : "BLACKNORMAL");
    SetJobAttribute(server, jobId, "KVBlkOvpCtrl", "OFF");
    SetJobAttribute(server, jobId, "KVKOnlyGrayCMYK", "OFF");
    SetJobAttribute(server, jobId, "KVBlkOvpCtrl", "OFF");

    NB_Ticket ticket;
    NB_zero(&ticket);
    bool ok = false;
    bool stalled = false;
    // The write goes on in the background; the ticket is polled below until it reports 100, an
    // error or no movement.
    if (DL_writeFile(download, file.c_str(), &ticket) == 0) {
        // Two separate marks: "last" is the value last printed, "previous" the value last seen.
        // Only the second restarts the stall clock, so a slow upload that moves by less than a
        // printed step does not count as stalled.
        float last = -1.0f;
        float previous = -1.0f;
        std::chrono::milliseconds changed = m_clock();
        for (;;) {
            float percent = 0.0f;
            int error = 0;
            if (NB_checkTicket(&ticket, &percent, 0, &error) != 0)
                break;
            if (percent > last + 1) {
                // Character 13 returns to the start of the line, so each percentage overwrites the
                // one before.
                std::fprintf(stderr, "%c%g%%    ", 13, static_cast<double>(percent));
                std::fflush(stderr);
                last = percent;
            }
            if (percent == 100) {
                std::fprintf(stderr, "\n");
                // Reaching 100 only means that the transfer is over; the upload succeeds only if
                // the error is 0 as well.
                if (error != 0) {
                    std::printf("bad: DL_writeFile (done) returns error %d\n", error);
                    std::fflush(stdout);
                } else {
                    ok = true;
                }
                break;
            }
            const std::chrono::milliseconds now = m_clock();
            // Each change restarts the waiting time. With a limit of 60 seconds, a transfer that
            // stays at 42 for 60 seconds is given up, while one that moves to 42.1 gets another
            // 60.
            if (percent != previous) {
                previous = percent;
                changed = now;
            } else if (now - changed >= m_stallLimit) {
                stalled = true;
                break;
            }
            // Polls more often towards the end: every 512 ms at 10 percent, 256 ms at 70 and 64 ms
            // at 95.
            m_sleep(percent < 50 ? 512 : percent < 90 ? 256 : 64);
        }
    }
    DL_closeSession(download, 0);
    if (!stalled)
        NB_block(&ticket); // a stalled transfer would never let it return
    NB_destroy(&ticket);
    return ok ? 0 : -1;
}

int CServerClient::SetJobAttribute(const wxString &server, const std::string &jobId,
                                   const wxString &key, const wxString &value)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    const KVTM_Handle handle = Handle(slot);
    JOBM_Session session = nullptr;
    int rc = JOBM_openSession(handle, &session, 0);
    if (rc != 0)
        return rc;
    const std::string key8 = To8Bit(key);
    std::string value8 = To8Bit(value);
    // This is the one attribute whose value is sent with a byte-order mark. If there is no memory
    // for the marked copy, the unmarked value is sent.
    if (key == "KVOutProfile") {
        char *marked = AddUtf8Bom(value8.c_str());
        if (marked != nullptr) {
            value8 = marked;
            std::free(marked);
        }
    }
    if (handle != nullptr)
        rc = JOBM_setJobAttribute(session, jobId.c_str(), key8.c_str(), value8.c_str(), 0);
    JOBM_closeSession(session, 0);
    return rc;
}

int CServerClient::GetJobAttribute(const wxString &server, const std::string &jobId,
                                   const wxString &key, wxString &value)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    const KVTM_Handle handle = Handle(slot);
    JOBM_Session session = nullptr;
    int rc = JOBM_openSession(handle, &session, 0);
    if (rc != 0)
        return rc;
    char *text = nullptr;
    if (handle != nullptr)
        rc = JOBM_getJobAttribute(session, jobId.c_str(), To8Bit(key).c_str(), &text, 0);
    // On failure the caller's value stays as it was; a success without a text makes it empty. The
    // text is freed in either case.
    if (rc == 0)
        value = FromUtf8(text);
    if (text != nullptr)
        Ambrel_free(text);
    JOBM_closeSession(session, 0);
    return rc;
}

void CServerClient::SetPageSizeAttributes(const wxString &server, const std::string &jobId,
                                          const wxString &pageSize)
{
    SetJobAttribute(server, jobId, "PageSize", pageSize);
    SetJobAttribute(server, jobId, "KVPrintSize", pageSize);
    SetJobAttribute(server, jobId, "CustomPageSize", "False");
    SetJobAttribute(server, jobId, "CustomPrintSize", "False");
}

// Despite its general name, the only action this performs is cancelling the job.
int CServerClient::PerformJobAction(const wxString &server, const std::string &jobId)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    JOBM_Session session = nullptr;
    int rc = JOBM_openSession(Handle(slot), &session, 0);
    if (rc != 0)
        return rc;
    rc = JOBM_performActionForSingleJob(session, AMBREL_ACTION_CANCEL, jobId.c_str(), 0);
    JOBM_closeSession(session, 0);
    return rc;
}

// Goes from the job's "VDR ID" attribute to a ticket number, and from the ticket to the output
// profile and the goal description. With storeEmpty, values that could not be read overwrite those
// of an earlier job; without it, the earlier ones stay. A job without that attribute changes
// nothing in either case.
void CServerClient::ReadTicketValues(const wxString &server, const std::string &jobId, bool storeEmpty)
{
    wxString vdr;
    GetJobAttribute(server, jobId, "VDR ID", vdr);
    if (vdr.empty())
        return;
    const int ticket = TicketNumber(vdr);
    wxString profile, goal;
    GetTicketOutputProfile(server, ticket, profile);
    GetTicketGoalDescription(server, ticket, goal);
    // A ticket that was read gives at least "%", so the profile is empty only when reading it
    // failed.
    if (storeEmpty || !profile.empty())
        StoreJobValue(server, 1, profile);
    if (storeEmpty || !goal.empty())
        StoreJobValue(server, 2, goal);
}

// Processes the job and waits for the id of the job that results. That id is kept in m_jobId and
// returned, and the session takes over its ticket values, empty ones included, so nothing from a
// previous job remains. On failure newJobId is left alone.
int CServerClient::PerformJobActionForNewJob(const wxString &server, const std::string &jobId,
                                             std::string &newJobId)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    JOBM_Session session = nullptr;
    if (JOBM_openSession(Handle(slot), &session, 0) != 0)
        return -1;
    char id[AMBREL_JOB_ID_SIZE + 1] = {0};
    if (JOBM_performActionAndWaitForNewJobID(session, AMBREL_ACTION_PROCESS, jobId.c_str(), id, 0) != 0) {
        JOBM_closeSession(session, 0);
        return -1;
    }
    m_jobId = id;
    newJobId = m_jobId;
    ReadTicketValues(server, newJobId, true);
    JOBM_closeSession(session, 0);
    return 0;
}

int CServerClient::GetTicketOutputProfile(const wxString &server, int ticket, wxString &value)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    const char *keys[1] = {"VelmarState"};
    char **strings = nullptr;
    int count = 1;
    const int rc = PAGEMAN_GetStringsFromTicket(Handle(slot), ticket, 2, 1, keys, &strings, &count, 0);
    if (rc != 0 || strings == nullptr) {
        if (strings != nullptr)
            freeStringList(strings, count > 0 ? count : 0);
        return -1;
    }
    // Copied before the list that owns the string is freed.
    const wxString text = count > 0 ? FromUtf8(strings[0]) : wxString();
    freeStringList(strings, count > 0 ? count : 0);
    wxString profile;
    const size_t at = text.find("output_profile");
    if (at != wxString::npos) {
        const wxString entry = text.Mid(at);
        const size_t eq = entry.find('=');
        // Takes the text between the "=" and the next comma: "a=1,output_profile=Coated,b=2" gives
        // "Coated", and the caller receives "%Coated". Without an entry the result is just "%".
        if (eq != wxString::npos)
            profile = entry.Mid(eq + 1).BeforeFirst(',');
    }
    value = "%" + profile;
    return 0;
}

int CServerClient::GetTicketGoalDescription(const wxString &server, int ticket, wxString &value)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    char *data = nullptr;
    int length = 0;
    const int rc = PAGEMAN_GetDataFromTicket(Handle(slot), ticket, 2, 1, "CalibMGoalData", &data,
                                             &length, 0);
    if (rc != 0) {
        if (data != nullptr)
            Ambrel_free(data);
        return -1;
    }
    if (data != nullptr) {
        // The length decides where the data ends, so a terminating zero is not relied on; a
        // negative length is taken as 0.
        const wxString text = wxString::FromUTF8(data, length > 0 ? static_cast<size_t>(length) : 0);
        Ambrel_free(data);
        wxString goal;
        const size_t at = text.find("MEASDSC");
        if (at != wxString::npos) {
            const wxString entry = text.Mid(at);
            const size_t eq = entry.find('=');
            // The description runs from the "=" to the end of its line. If there is no such entry,
            // the value becomes empty.
            if (eq != wxString::npos)
                goal = entry.Mid(eq + 1).BeforeFirst('\n');
        }
        value = goal;
    }
    return 0;
}

void CServerClient::StoreJobValue(const wxString &server, int kind, const wxString &value)
{
    if (kind == 1)
        CMatchSession::Instance().SetOutputProfileId(server, value);
    else if (kind == 2)
        CMatchSession::Instance().SetMeasGoalDesc(server, value);
}

void CServerClient::ReadRippedJobSettings(const wxString &server)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return;
    bool temporary = false;
    // The slot can exist without a login after a failed Connect. In that case a login is made for
    // this call alone and dropped at the end, which also frees the slot.
    if (Handle(slot) == nullptr) {
        if (Connect(server) != 0)
            return;
        temporary = true;
    }
    JOBM_Session session = nullptr;
    if (JOBM_openSession(Handle(slot), &session, 0) == 0) {
        const int capacity = 1024;
        // One block holds all the ids at a fixed stride, and the pointers in buffers lead into it,
        // so storage must neither be resized nor go away while they are in use.
        std::vector<char> storage(static_cast<size_t>(capacity) * AMBREL_JOB_ID_SIZE, '\0');
        std::vector<char *> buffers(capacity);
        for (int i = 0; i < capacity; ++i)
            buffers[i] = storage.data() + static_cast<size_t>(i) * AMBREL_JOB_ID_SIZE;
        const char *names[2] = {"status", "original job ID"};
        const char *values[2] = {"done ripping", nullptr};
        JOBM_Selection selection{names, values, 0, 0, 2};
        int word = 0;
        int count = capacity;
        const int rc = JOBM_getJobListWithSelectedAttributes(session, 0, capacity, buffers.data(),
                                                             &selection, &word, &count, 0);
        // The newest listed job of our own, when we know our jobs.
        const std::list<wxString> own = OwnJobIds(server);
        // Index 0 is taken straight away only if the list was read, is not empty and no ids of our
        // own are known. Otherwise the loop takes the first listed id that is ours, and -1 remains
        // when none matches.
        int chosen = rc == 0 && count > 0 && own.empty() ? 0 : -1;
        // The count comes back from the server call, so the second bound keeps the index inside
        // the buffers whatever it says.
        for (int i = 0; rc == 0 && chosen < 0 && i < count && i < capacity; ++i) {
            // An id may fill its whole field without a terminator, so its length is limited to the
            // field size.
            const wxString id = wxString::FromUTF8(
                std::string(buffers[i], strnlen(buffers[i], AMBREL_JOB_ID_SIZE)).c_str());
            if (std::find(own.begin(), own.end(), id) != own.end())
                chosen = i;
        }
        if (chosen >= 0) {
            m_jobId.assign(buffers[chosen], strnlen(buffers[chosen], AMBREL_JOB_ID_SIZE));
            const std::string jobId = m_jobId;
            wxString media;
            GetJobAttribute(server, jobId, "KVMediaType", media);
            CMatchSession::Instance().SetMediaType(server, media);
            // Does not store empty values, so a ticket that cannot be read leaves the session's
            // profile and goal as they are.
            ReadTicketValues(server, jobId, false);
        }
        JOBM_closeSession(session, 0);
    }
    if (temporary)
        Disconnect(server);
}

std::list<wxString> CServerClient::OwnJobIds(const wxString & /*server*/) const
{
    return std::list<wxString>();
}

} // namespace norvane
