/*
 * Drives the job-properties dialog of a library that is loaded at run time. LoadLibrary() must
 * succeed first, then BeginSession() hands over server and login, ShowUI() runs the dialog and
 * passes its answer to the match session for saving, and EndSession() closes the session. The
 * session words are shared by the whole process, not kept per object, so two wrappers work on the
 * same session. Calls into the library are wrapped, so that an exception thrown there becomes a
 * result code or is dropped.
 */
#include "norvane/core/jpwrapper.h"

#include <cstdlib>
#include <exception>

#include <loki/Singleton.h>

#include <wx/intl.h>
#include <wx/log.h>

#include "common-ui/folders.h"
#include "norvane/core/constants.h"
#include "norvane/core/matchsession.h"

namespace norvane {

namespace {

// Loki creates the object on first use and deletes it at program exit, where the destructor
// unloads the library.
typedef Loki::SingletonHolder<JPWrapper, Loki::CreateUsingNew, Loki::DefaultLifetime> JPWrapperHolder;

// The session words shared by every job-property operation of the process:
// two written by the library (the first one names the open session) and the
// context block of the current session.
struct SessionWords
{
    long session = 0;
    long second = 0;
    // Owned here: allocated with calloc() in BeginSession(), so it must be released with free().
    void *context = nullptr;
};
SessionWords g_words;

void ResetSession()
{
    g_words.session = 0;
    g_words.second = 0;
    std::free(g_words.context);
    // Set to null because BeginSession() frees this pointer again before it allocates a new block.
    g_words.context = nullptr;
}

} // namespace

JPWrapper &JPWrapper::Instance() { return JPWrapperHolder::Instance(); }

// FileToStart() turns a library name of the form "X.dll" into "libX.so", which is then looked for
// in the program folder.
JPWrapper::JPWrapper()
    : m_libraryPath(commonui::GetProgramFolder() + wxString(FileToStart(GetLibraryName().ToStdWstring())))
{
}

JPWrapper::JPWrapper(const wxString &libraryPath) : m_libraryPath(libraryPath) {}

JPWrapper::JPWrapper(const wxString &libraryPath, const ServerClientSettings &settings)
    : CServerClient(settings), m_libraryPath(libraryPath)
{
}

JPWrapper::~JPWrapper() { UnloadLibrary(); }

long JPWrapper::GetSessionWord() { return g_words.session; }

bool JPWrapper::LoadLibrary()
{
    if (m_library.IsLoaded())
        return true;
    bool ready = false;
    try {
        wxLogNull noLog;
        // wxDL_NOW resolves the library's symbols at once, so an unresolved one fails here and not
        // in the middle of a session.
        if (!m_library.Load(m_libraryPath, wxDL_NOW))
            return false;
        m_dllLoad = reinterpret_cast<DllLoadFn>(m_library.GetSymbol("JPW2DllLoad"));
        m_dllUnload = reinterpret_cast<DllUnloadFn>(m_library.GetSymbol("JPW2DllUnLoad"));
        m_beginServerSession =
            reinterpret_cast<BeginServerSessionFn>(m_library.GetSymbol("JPW2BeginServerSession"));
        m_endServerSession =
            reinterpret_cast<EndServerSessionFn>(m_library.GetSymbol("JPW2EndServerSession"));
        m_openUI = reinterpret_cast<OpenUIFn>(m_library.GetSymbol("JPWOpenUI"));
        // The two JPW2Dll functions are optional; without any one of these three the library is of
        // no use.
        ready = m_beginServerSession != nullptr && m_endServerSession != nullptr && m_openUI != nullptr;
    } catch (...) {
        ready = false;
    }
    if (!ready) {
        // Not usable: unloaded again, so that a later call does not count
        // it as ready. JPW2DllLoad was not called, so neither is its pair.
        m_dllUnload = nullptr;
        UnloadLibrary();
        return false;
    }
    // Runs once per load, since the early return above skips it while the library stays loaded. A
    // failure in it does not make the library count as unusable.
    if (m_dllLoad != nullptr) {
        try {
            m_dllLoad();
        } catch (...) {
        }
    }
    return true;
}

bool JPWrapper::UnloadLibrary()
{
    if (m_library.IsLoaded()) {
        // Must come before Unload(), because the function's code lies in the library.
        if (m_dllUnload != nullptr) {
            try {
                m_dllUnload();
            } catch (...) {
            }
        }
        m_library.Unload();
    }
    // These would point into unloaded code; BeginSession(), ShowUI() and EndSession() test their
    // pointers for null before calling.
    m_dllLoad = nullptr;
    m_dllUnload = nullptr;
    m_beginServerSession = nullptr;
    m_endServerSession = nullptr;
    m_openUI = nullptr;
    return true;
}

int JPWrapper::BeginSession(const wxString &server, const wxString &deviceName)
{
    const int slot = GetSlot(server);
    std::string user, password;
    GetLoginFields(slot, user, password);
    // Without a current locale the empty text makes BuildJPServerData() use "en".
    const wxString document = BuildJPServerData(
        wxGetLocale() ? wxGetLocale()->GetCanonicalName() : wxString(), server, deviceName,
        wxString::FromUTF8(user.c_str()), wxString::FromUTF8(password.c_str()));
    std::fill(password.begin(), password.end(), '\0');
    if (m_beginServerSession == nullptr)
        return -1;
    // A new context block for every session; the previous one is released.
    std::free(g_words.context);
    g_words.context = std::calloc(1, 8);
    try {
        return m_beginServerSession(document.wc_str(), &g_words.session, &g_words.second,
                                    g_words.context);
    } catch (...) {
        return -1;
    }
}

int JPWrapper::ShowUI(const wxString &server, const wxString &printerName, void *parent, int &status,
                      const JobPropertyMap &properties)
{
    const int slot = GetSlot(server);
    JOBM_Session session = nullptr;
    // The dialog is shown even when this session cannot be opened; the flag only decides whether
    // there is one to close at the end.
    const bool open = JOBM_openSession(Handle(slot), &session, 0) == 0;
    const wxString caption = wxString::Format(_("Norvane - %s"), printerName);
    const wxString document = BuildJPJobData(caption, properties);
    int result = -1;
    // The starting value doubles as a mark: if the library leaves it at 5100 the answer is saved,
    // while any other value goes to the caller's `status` and the answer is dropped. With no
    // library or no open session, `status` stays untouched and the result is -1.
    int dialogStatus = 5100;
    wxString answer;
    bool answered = false;
    if (m_openUI != nullptr && g_words.session != 0) {
        const wchar_t *text = nullptr;
        try {
            result = m_openUI(g_words.session, parent, document.wc_str(), &dialogStatus, &text);
            if (text != nullptr) {
                answer = wxString(text); // the library owns it until its next call
                answered = true;
            }
        } catch (...) {
            result = -1;
        }
        if (dialogStatus != 5100)
            status = dialogStatus;
        else if (answered && !CMatchSession::Instance().SaveJpXml(server, answer))
            result = -1; // the chosen properties cannot be applied: the print fails

    }
    if (open)
        JOBM_closeSession(session, 0);
    return result;
}

void JPWrapper::AddJob(const wxString &server, const wxString &jobId)
{
    auto it = m_jobs.find(server);
    // An empty job id is added to a list that exists already, but does not start a list for a new
    // server.
    if (it != m_jobs.end())
        it->second.push_back(jobId);
    else if (!jobId.empty())
        m_jobs[server].push_back(jobId);
}

std::list<wxString> JPWrapper::GetJobs(const wxString &server) const
{
    // Uses find() so that asking for an unknown server adds no entry; the caller gets a copy.
    const auto it = m_jobs.find(server);
    return it != m_jobs.end() ? it->second : std::list<wxString>();
}

// Call it before UnloadLibrary(): afterwards the function pointer is null and the words are
// cleared without the library being told. A second call finds the session word at 0 and returns 0.
int JPWrapper::EndSession()
{
    if (g_words.session == 0)
        return 0;
    int result = 0;
    if (m_endServerSession != nullptr) {
        try {
            result = m_endServerSession(g_words.session);
        } catch (...) {
            result = 0;
        }
    }
    ResetSession();
    return result;
}

} // namespace norvane
