/*
 * Gives a workflow 3 Update a folder of its own for new files and later carries them over the
 * saved ones. The link between the steps is the staging path recorded in the session:
 * SessionWorkingFolder sets it, PromoteUpdatePrinter copies out of that folder one printer at a
 * time, and DiscardUpdateStaging clears it. FinishUpdateStaging points the session's lists at the
 * session folder and then discards, so the printers' files have to be promoted before it runs.
 * SaveSentUpdate merges the sent printers into the session file on disk.
 */
#include "norvane/core/updatestaging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "engine/brain/brain.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane {

namespace {

bool IsRealFolder(const wxString &path)
{
    struct stat info {};
    const wxCharBuffer native = path.fn_str();
    return native.length() > 0 && lstat(native.data(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Uses lstat, so a symbolic link is not a regular file here and PromoteUpdatePrinter skips it.
bool IsRegularFile(const wxString &path)
{
    struct stat info {};
    const wxCharBuffer native = path.fn_str();
    return native.length() > 0 && lstat(native.data(), &info) == 0 && S_ISREG(info.st_mode);
}

// An empty folder stays empty instead of becoming "/", so callers can still test the result for
// failure.
wxString WithSeparator(wxString folder)
{
    if (!folder.empty() && !wxFileName::IsPathSeparator(folder.Last()))
        folder += wxFileName::GetPathSeparator();
    return folder;
}

// The recorded staging folder when it still is a real folder directly in
// `sessionFolder`; empty otherwise.
wxString OpenStaging(const CMatchSession &session, const wxString &sessionFolder)
{
    const wxString staging = session.GetUpdateStagingFolder();
    if (staging.empty() || sessionFolder.empty() || !staging.StartsWith(sessionFolder))
        return wxString();
    // With the session folder "/s/", a staging path "/s/.update-Ab12Cd/" leaves ".update-Ab12Cd".
    // A deeper path such as "/s/.update-Ab12Cd/x/" leaves a name with a separator in it, and a
    // path without its final separator leaves an empty name; both are refused.
    const wxString name = staging.Mid(sessionFolder.length()).BeforeLast(wxFileName::GetPathSeparator());
    if (!name.StartsWith(kUpdateStagingPrefix) || name.Contains(wxFileName::GetPathSeparator()) ||
        !IsRealFolder(staging))
        return wxString();
    return staging;
}

// `path` without the extension ".pdf" / ".it8", when it has it.
wxString WithoutExtension(const wxString &path, const char *extension)
{
    // Only the test ignores case, so `extension` must be given in lower case: "/s/Chart.PDF" with
    // ".pdf" gives "/s/Chart".
    if (path.Lower().EndsWith(extension))
        return path.Left(path.length() - std::strlen(extension));
    return path;
}

// The staged files that belong to a chart base (no extension): its page
// and previews, the generator's chart and the target.
void AddChartFiles(const wxString &base, std::vector<wxString> &files)
{
    if (base.empty())
        return;
    // These are candidates that may not exist; PromoteUpdatePrinter skips the missing ones.
    for (const char *suffix : {".pdf", ".it8", "_PP.it8", ".jpg"})
        files.push_back(base + suffix);
    const wxFileName preview(base + ".jpg");
    wxDir dir(preview.GetPath());
    if (!dir.IsOpened())
        return;
    // Further preview pages carry the whole first name: for the base "Chart" this matches
    // "Chart.jpg (Page 2).jpg".
    const wxString prefix = preview.GetFullName() + " (Page ";
    wxString name;
    wxLogNull quiet;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        if (name.StartsWith(prefix) && name.EndsWith(").jpg"))
            files.push_back(preview.GetPathWithSep() + name);
}

// Copies `source` over `target` as a complete new file with the target's
// mode (the source's for a new file): written beside the target, flushed
// to the disk and renamed over it, so the target is either the old file
// or the whole new one. False (errno tells why) otherwise.
bool CopyOver(const wxString &source, const wxString &target)
{
    const wxCharBuffer from = source.fn_str();
    const wxCharBuffer to = target.fn_str();
    struct stat info {};
    if (stat(from.data(), &info) != 0)
        return false;
    // A file that is replaced keeps its own permissions; the source's mode stays in `info` when
    // the target is missing or not a regular file.
    struct stat saved {};
    if (stat(to.data(), &saved) == 0 && S_ISREG(saved.st_mode))
        info.st_mode = saved.st_mode;
    FILE *in = std::fopen(from.data(), "rb");
    if (!in)
        return false;
    std::vector<char> temp(std::strlen(to.data()) + 64, '\0');
    FILE *out = brain_CreateTemporaryBeside(to.data(), "wb", temp.data(), temp.size());
    if (!out) {
        // fclose may change errno, which the caller reads for the reason.
        const int failure = errno;
        std::fclose(in);
        errno = failure;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, in);
        if (got > 0 && std::fwrite(buffer, 1, got, out) != got) {
            ok = false;
            break;
        }
        // A short read means end of file or an error, and ferror tells which. A file of 70000
        // bytes takes two rounds, 65536 and then 4464 bytes, the second already written when the
        // loop ends.
        if (got < sizeof buffer) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    // The order matters: fflush hands the buffered bytes to the system, fsync then puts them on
    // the disk, and the rename comes last. Renaming earlier could leave the target's name on
    // incomplete data after a crash.
    ok = std::fflush(out) == 0 && ok;
    ok = ok && fchmod(fileno(out), info.st_mode & 0777) == 0;
    ok = ok && fsync(fileno(out)) == 0;
    int failure = errno;
    // fclose stands first in the expression so that the stream is closed even after an earlier
    // failure; a late write error it reports also prevents the rename.
    ok = std::fclose(out) == 0 && ok;
    if (ok && std::rename(temp.data(), to.data()) == 0)
        return true;
    // `ok` is still true here only when the rename itself failed, so its errno replaces the one
    // kept before fclose.
    if (ok)
        failure = errno;
    unlink(temp.data());
    errno = failure != 0 ? failure : EIO;
    return false;
}

} // namespace

wxString SessionWorkingFolder(CMatchSession &session)
{
    const wxString sessionFolder = WithSeparator(GetSessionDataFolder(session.GetSessionName()));
    if (session.GetWorkflowMode() != WORKFLOW_UPDATE_CALIBRATION || sessionFolder.empty())
        return sessionFolder;
    // An open staging folder is reused, so that the files of one Update gather in one place across
    // calls.
    const wxString open = OpenStaging(session, sessionFolder);
    if (!open.empty())
        return open;
    // mkdtemp replaces the six X in place and so needs a writable buffer.
    std::string pattern(static_cast<const char *>((sessionFolder + kUpdateStagingPrefix).fn_str()));
    pattern += "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return wxString();
    const wxString staging = WithSeparator(wxString(pattern.c_str(), wxConvFile));
    session.SetUpdateStagingFolder(staging);
    return staging;
}

bool PromoteUpdatePrinter(CMatchSession &session, std::size_t n, wxString &file, wxString &reason)
{
    const wxString sessionFolder = WithSeparator(GetSessionDataFolder(session.GetSessionName()));
    const wxString staging = OpenStaging(session, sessionFolder);
    if (staging.empty())
        return true;

    // A list may be shorter than the printer position; the empty string it then yields is skipped
    // in the copy loop.
    auto at = [n](const wxArrayString &list) { return n < list.size() ? list[n] : wxString(); };
    const wxString printerId = at(session.GetPrinterIds());
    std::vector<wxString> files;
    files.push_back(at(session.GetCalibPDFs()));
    AddChartFiles(WithoutExtension(at(session.GetCalibChartIT8s()), ".it8"), files);
    files.push_back(at(session.GetCalibIT8sMeasured()));
    if (!printerId.empty())
        files.push_back(session.GetJpXmlPath(printerId));
    // Shared by every printer: the warm-up page and the label.
    AddChartFiles(WithoutExtension(session.GetWarmUpPagesPdfCalibration(), ".pdf"), files);
    files.push_back(staging + "PatchInfoXML.xml");

    for (const wxString &staged : files) {
        if (staged.empty() || !staged.StartsWith(staging) || !IsRegularFile(staged))
            continue;
        const wxString target = session.SessionFilePath(staged);
        if (target == staged)
            continue;
        // The first failure ends the loop. Files copied before it stay in the session folder, but
        // the staged sources are untouched, so a repeated call can copy them all again.
        if (!CopyOver(staged, target)) {
            file = target;
            reason = wxString(std::strerror(errno), wxConvLocal);
            return false;
        }
    }
    return true;
}

void FinishUpdateStaging(CMatchSession &session)
{
    if (session.GetUpdateStagingFolder().empty())
        return;
    // Works on a copy of the list; the session changes only through the setters below.
    auto moved = [&](wxArrayString list) {
        for (wxString &entry : list)
            entry = session.SessionFilePath(entry);
        return list;
    };
    session.SetCalibPDFs(moved(session.GetCalibPDFs()));
    session.SetCalibChartIT8s(moved(session.GetCalibChartIT8s()));
    session.SetCalibIT8sMeasured(moved(session.GetCalibIT8sMeasured()));
    for (const wxString &id : session.GetPrinterIds())
        if (!session.GetJpXmlPath(id).empty())
            session.SetJpXmlPath(id, session.SessionFilePath(session.GetJpXmlPath(id)));
    session.SetWarmUpPagesPdfCalibration(session.SessionFilePath(session.GetWarmUpPagesPdfCalibration()));
    session.SetMeasurementFile(session.SessionFilePath(session.GetMeasurementFile()));
    CFolderSettings *settings = CFolderSettings::Instance();
    const wxString latest = settings->GetLatestIt8();
    if (session.SessionFilePath(latest) != latest)
        settings->SetLatestIt8(session.SessionFilePath(latest));
    // Comes last, so that the lists no longer name files in the folder when it is removed.
    DiscardUpdateStaging(session);
}

bool SaveSentUpdate(CMatchSession &session, const std::vector<bool> &sent,
                    const std::vector<bool> &placed, bool complete)
{
    // Tested before the saved file is touched: with no printer sent, even an unreadable session
    // file gives true.
    if (std::find(sent.begin(), sent.end(), true) == sent.end())
        return true;
    if (session.IsSessionFileUnreadable())
        return false;
    const wxString folder = WithSeparator(GetSessionDataFolder(session.GetSessionName()));
    if (folder.empty())
        return false;
    const wxString path = folder + kSessionFileName;
    // The saved values are read into a separate session before the same path is written, because
    // the entries of unsent printers must come from the file and not from the running Update.
    CMatchSession saved{CMatchSession::ValuesOnly()};
    if (!CMatchHelper::ReadSessionFile(saved, path))
        return false;
    SentUpdate update;
    update.saved = &saved;
    update.sent = sent;
    update.placed = placed;
    update.complete = complete;
    update.sessionFolder = folder;
    return CMatchHelper::WriteSessionFileTo(session, path, &update);
}

bool DiscardUpdateStaging(CMatchSession &session)
{
    const wxString staging = session.GetUpdateStagingFolder();
    if (staging.empty())
        return true;
    // Without the final separator, the last component is the folder's name and lstat examines that
    // entry itself; a trailing slash would make it resolve a link.
    const wxString folder = staging.BeforeLast(wxFileName::GetPathSeparator());
    const wxString name = folder.AfterLast(wxFileName::GetPathSeparator());
    bool removed = true;
    if (!session.KeepsUpdateStaging() && name.StartsWith(kUpdateStagingPrefix) &&
        IsRealFolder(folder))
        removed = CMatchHelper::Instance().RemoveFolder(folder);
    // The path and the keep flag are cleared even when the removal failed or was skipped, so the
    // next SessionWorkingFolder call in workflow 3 makes a new folder. A kept folder stays on
    // disk, and the result is then true.
    session.SetUpdateStagingFolder(wxString());
    session.SetKeepUpdateStaging(false);
    return removed;
}

} // namespace norvane
