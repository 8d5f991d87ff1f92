// Job-property sessions: the server client that carries the job-properties
// dialog library (Fenrow, loaded at run time as libFenrow.so from the
// program folder).
//
// JPWrapper is a CServerClient with its own five slots and logins; a login
// made through it is not seen by CServerClient::Instance(). It opens a
// job-property session for a server (BeginSession), shows the dialog for a
// set of job properties (ShowUI) and stores the dialog's answer in the
// session object, and ends the session (EndSession).
//
// The session words are shared by all JPWrapper objects of the process.
// Exceptions thrown by the library are caught and turned into -1 (or 0 in
// EndSession); they are neither shown nor logged. Main thread only.
#pragma once

#include <list>
#include <map>
#include <string>

#include <wx/dynlib.h>
#include <wx/string.h>

#include "norvane/core/serverclient.h"

namespace norvane {

// The server-session document handed to the library. `locale` is the
// canonical locale name (its first two characters are used; empty gives
// "en"); UserID and Pswd are written only when `user` is not empty.
wxString BuildJPServerData(const wxString &locale, const wxString &server, const wxString &device,
                           const wxString &user, const wxString &password);
// The job document: the window caption and the job properties in key order.
wxString BuildJPJobData(const wxString &caption, const JobPropertyMap &properties);
// XML 1.0 escaping of & < > and the double quote.
wxString EscapeXml(const wxString &text);

class JPWrapper : public CServerClient
{
public:
    // The printing's client; created on first use, destroyed at exit.
    static JPWrapper &Instance();

    // The library is looked up in the program folder; the second form
    // loads it from the given path.
    JPWrapper();
    explicit JPWrapper(const wxString &libraryPath);
    JPWrapper(const wxString &libraryPath, const ServerClientSettings &settings);
    ~JPWrapper();

    static wxString GetLibraryName() { return "Fenrow.dll"; }

    // True when the library is loaded and has its three session entry points.
    bool LoadLibrary();
    // Unloads the library; always true.
    bool UnloadLibrary();
    bool IsLibraryLoaded() const { return m_library.IsLoaded(); }

    // Opens a job-property session on the server's device; the library's
    // result, -1 when it cannot be called.
    int BeginSession(const wxString &server, const wxString &deviceName);
    // Shows the dialog (parent: the GtkWidget* of the parent window, or
    // null). `status` keeps 5100 when the user confirmed; the answer is then
    // stored with CMatchSession::SaveJpXml under the server name. Answers
    // the library's result, -1 when the dialog could not be shown or the
    // answer could not be stored in its file.
    int ShowUI(const wxString &server, const wxString &printerName, void *parent, int &status,
               const JobPropertyMap &properties);
    void AddJob(const wxString &server, const wxString &jobId);
    std::list<wxString> GetJobs(const wxString &server) const;
    // The jobs printed through this wrapper (GetJobs).
    std::list<wxString> OwnJobIds(const wxString &server) const override { return GetJobs(server); }
    // Ends the open session (0 when none is open) and resets the session.
    int EndSession();
    // The open session's word; 0 when none is open.
    static long GetSessionWord();

private:
    typedef int (*DllLoadFn)();
    typedef int (*DllUnloadFn)();
    typedef int (*BeginServerSessionFn)(const wchar_t *, long *, long *, void *);
    typedef int (*EndServerSessionFn)(long);
    typedef int (*OpenUIFn)(long, void *, const wchar_t *, int *, const wchar_t **);

    wxString m_libraryPath;
    wxDynamicLibrary m_library;
    DllLoadFn m_dllLoad = nullptr;
    DllUnloadFn m_dllUnload = nullptr;
    BeginServerSessionFn m_beginServerSession = nullptr;
    EndServerSessionFn m_endServerSession = nullptr;
    OpenUIFn m_openUI = nullptr;
    std::map<wxString, std::list<wxString>> m_jobs;
};

} // namespace norvane
