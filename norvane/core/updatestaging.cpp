#include "norvane/core/updatestaging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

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

bool IsRegularFile(const wxString &path)
{
    struct stat info {};
    const wxCharBuffer native = path.fn_str();
    return native.length() > 0 && lstat(native.data(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    const wxString name = staging.Mid(sessionFolder.length()).BeforeLast(wxFileName::GetPathSeparator());
    if (!name.StartsWith(kUpdateStagingPrefix) || name.Contains(wxFileName::GetPathSeparator()) ||
        !IsRealFolder(staging))
        return wxString();
    return staging;
}

// `path` without the extension ".pdf" / ".it8", when it has it.
wxString WithoutExtension(const wxString &path, const char *extension)
{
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
    for (const char *suffix : {".pdf", ".it8", "_PP.it8", ".jpg"})
        files.push_back(base + suffix);
    const wxFileName preview(base + ".jpg");
    wxDir dir(preview.GetPath());
    if (!dir.IsOpened())
        return;
    const wxString prefix = preview.GetFullName() + " (Page ";
    wxString name;
    wxLogNull quiet;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        if (name.StartsWith(prefix) && name.EndsWith(").jpg"))
            files.push_back(preview.GetPathWithSep() + name);
}

} // namespace

wxString SessionWorkingFolder(CMatchSession &session)
{
    const wxString sessionFolder = WithSeparator(GetSessionDataFolder(session.GetSessionName()));
    if (session.GetWorkflowMode() != WORKFLOW_UPDATE_CALIBRATION || sessionFolder.empty())
        return sessionFolder;
    const wxString open = OpenStaging(session, sessionFolder);
    if (!open.empty())
        return open;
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

    auto at = [n](const wxArrayString &list) { return n < list.size() ? list[n] : wxString(); };
    const wxArrayString ids = session.GetPrinterIds();
    const wxString printerId = at(ids);
    wxString chartBase = at(session.GetCalibChartIT8s());
    chartBase = WithoutExtension(chartBase, ".it8");
    std::vector<wxString> files;
    files.push_back(at(session.GetCalibPDFs()));
    AddChartFiles(chartBase, files);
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
        // A rename replaces the saved file in one step.
        if (std::rename(staged.fn_str(), target.fn_str()) != 0) {
            file = target;
            reason = wxString(std::strerror(errno), wxConvLocal);
            return false;
        }
    }

    // The session names the moved files.
    auto move = [&](wxArrayString list) {
        if (n < list.size())
            list[n] = session.SessionFilePath(list[n]);
        return list;
    };
    session.SetCalibPDFs(move(session.GetCalibPDFs()));
    session.SetCalibChartIT8s(move(session.GetCalibChartIT8s()));
    session.SetCalibIT8sMeasured(move(session.GetCalibIT8sMeasured()));
    if (!printerId.empty() && !session.GetJpXmlPath(printerId).empty())
        session.SetJpXmlPath(printerId, session.SessionFilePath(session.GetJpXmlPath(printerId)));
    session.SetWarmUpPagesPdfCalibration(session.SessionFilePath(session.GetWarmUpPagesPdfCalibration()));
    const wxString current = session.GetMeasurementFile();
    if (current.StartsWith(staging) && !IsRegularFile(current))
        session.SetMeasurementFile(session.SessionFilePath(current));
    CFolderSettings *settings = CFolderSettings::Instance();
    const wxString latest = settings->GetLatestIt8();
    if (latest.StartsWith(staging) && !IsRegularFile(latest))
        settings->SetLatestIt8(session.SessionFilePath(latest));
    return true;
}

bool DiscardUpdateStaging(CMatchSession &session)
{
    const wxString staging = session.GetUpdateStagingFolder();
    if (staging.empty())
        return true;
    const wxString folder = staging.BeforeLast(wxFileName::GetPathSeparator());
    const wxString name = folder.AfterLast(wxFileName::GetPathSeparator());
    bool removed = true;
    if (name.StartsWith(kUpdateStagingPrefix) && IsRealFolder(folder))
        removed = CMatchHelper::Instance().RemoveFolder(folder);
    session.SetUpdateStagingFolder(wxString());
    return removed;
}

} // namespace norvane
