/*
 * Keeps the working folders on disk: finds the sessions base folder, makes and checks the
 * process's temporary folder, builds folders beneath it and removes trees. Temporary paths start
 * from GetProgramTempFolder, which keeps one path per process behind a mutex;
 * CreateUniqueTempFolder and MakeTempSubFolder build on its answer. RemoveProgramTempFolder and
 * RemoveUnsavedSessionFolder make their own checks and then hand the tree to RemoveFolder, which
 * refuses the sessions base folder and the folders above it. Failures come back as an empty
 * string, an invalid wxFileName or false. A table at the end maps toolkit language ids to Windows
 * ones.
 */
#include "norvane/core/matchhelper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include <wx/intl.h>
#include <wx/language.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"

namespace norvane
{
namespace
{

// Absolute, dot-free form of a folder path, without a trailing separator.
wxString NormalisedFolder(const wxString &path)
{
    // DirName takes the last component as a folder, not as a file name. With the dots gone, paths
    // can be compared as text: "/a/b/../c/" becomes "/a/c". Links are not resolved here;
    // ResolvedPath does that.
    wxFileName name = wxFileName::DirName(path);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    wxString result = name.GetPath();
    // The root must not stay empty: IsSameOrAncestor answers false for an empty folder, so "/"
    // would no longer count as an ancestor.
    if (result.empty())
        result = wxFileName::GetPathSeparator();
    return result;
}

// realpath() of an existing path; empty when it cannot be resolved.
wxString ResolvedPath(const wxString &path)
{
    // Given a null buffer, realpath allocates the result, so it has to be freed here once the text
    // has been copied.
    char *resolved = realpath(path.fn_str(), nullptr);
    if (resolved == nullptr)
        return wxString();
    wxString result = wxString::FromUTF8(resolved);
    std::free(resolved);
    return result;
}

// True when `folder` is `protectedFolder` or one of the folders above it.
bool IsSameOrAncestor(const wxString &folder, const wxString &protectedFolder)
{
    // ResolvedPath gives an empty text on failure. Without this test an empty folder would turn
    // into the prefix "/" and match every absolute path, and two empty paths would count as equal.
    if (folder.empty() || protectedFolder.empty())
        return false;
    if (folder == protectedFolder)
        return true;
    // The closing separator makes the match end at a component: "/a/Nor" is not an ancestor of
    // "/a/Norvane". The root already ends with one, and "//" would match nothing.
    wxString prefix = folder;
    if (!prefix.EndsWith(wxFileName::GetPathSeparator()))
        prefix += wxFileName::GetPathSeparator();
    return protectedFolder.StartsWith(prefix);
}

// lstat looks at the entry itself, so a link whose target has gone still counts as existing.
bool PathExistsNoFollow(const wxString &path)
{
    struct stat st;
    return lstat(path.fn_str(), &st) == 0;
}

// The system temporary folder without a trailing separator.
wxString SystemTempFolder()
{
    // Stops at one character so that "/" survives; "/tmp//" becomes "/tmp". GetProgramTempFolder
    // compares this text with the parent of its stored path, which has no trailing separator.
    wxString temp = wxFileName::GetTempDir();
    while (temp.length() > 1 && temp.EndsWith(wxFileName::GetPathSeparator()))
        temp.RemoveLast();
    return temp;
}

// This process's program temporary folder (empty until one is made) and the
// lock that guards it: the profile-saving thread uses it too.
std::mutex &ProgramTempLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared text: hold ProgramTempLock for as long as it is read or
// changed through it.
wxString &ProgramTempPath()
{
    static wxString path;
    return path;
}

} // namespace

bool IsSafePathPart(const wxString &name)
{
    if (name.empty() || name == wxT(".") || name == wxT(".."))
        return false;
    for (wxUniChar c : name) {
        // Either kind of slash is refused, and a NUL would cut the native path short at the system
        // call.
        if (c == wxT('/') || c == wxT('\\') || c == wxUniChar(0))
            return false;
    }
    return true;
}

bool IsListableSessionName(const wxString &name)
{
    return IsSafePathPart(name) && !name.StartsWith(wxT("."));
}

// Callers must test for the empty answer: RemoveFolder then skips its base-folder guard, while
// RemoveUnsavedSessionFolder gives up.
wxString GetSessionsBaseFolder()
{
    wxString documents;
    if (!commonui::GetAppDataFolder(documents) || documents.empty())
        return wxString();
    const wxString sep = wxFileName::GetPathSeparator();
    return documents + sep + kSuiteFolderName + sep + kSessionsFolderName;
}

wxDirTraverseResult KVTDirStructure::OnFile(const wxString &filename)
{
    m_files.Add(filename);
    return wxDIR_CONTINUE;
}

// The folder is recorded before the traversal goes down into it, so parents stand before their
// children. RemoveFolder depends on this order when it walks the list backwards.
wxDirTraverseResult KVTDirStructure::OnDir(const wxString &dirname)
{
    m_dirs.Add(dirname);
    return wxDIR_CONTINUE;
}

CMatchHelper &CMatchHelper::Instance()
{
    static CMatchHelper helper;
    return helper;
}

wxString CMatchHelper::ProgramTempFolderPath()
{
    std::lock_guard<std::mutex> hold(ProgramTempLock());
    return ProgramTempPath();
}

bool CMatchHelper::EnsurePrivateFolder(const wxString &path, uid_t owner)
{
    if (path.empty())
        return false;
    const wxCharBuffer native = path.fn_str();
    // Creating comes first and an existing entry is no failure yet; the checks below decide
    // whether what stands there is acceptable.
    if (mkdir(native, 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(native, &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != owner)
        return false;
    // Reached only for a folder with the right owner. Mode 0755 & 077 leaves 055, so it is
    // narrowed; 0700 leaves 0 and chmod is not called.
    if ((st.st_mode & 077) != 0 && chmod(native, 0700) != 0)
        return false;
    return true;
}

wxString CMatchHelper::GetProgramTempFolder()
{
    // Held to the end, so two threads cannot each make a folder on first use.
    // ProgramTempFolderPath takes the same lock and must not be called from here: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> hold(ProgramTempLock());
    wxString &path = ProgramTempPath();
    const wxString temp = SystemTempFolder();
    const wxString separator = wxFileName::GetPathSeparator();
    // The stored path is kept while its parent is still the system temporary folder and the folder
    // passes EnsurePrivateFolder, which also makes it again if it has gone. With
    // "/tmp/Norvane-1000-abc123" stored and the system folder now "/var/tmp", the path is dropped
    // and a new folder made.
    if (!path.empty() &&
        (path.BeforeLast(wxFileName::GetPathSeparator()) != temp ||
         !EnsurePrivateFolder(path, geteuid())))
        path.clear();
    if (path.empty()) {
        // mkdtemp picks a name no one has taken and makes the folder 0700 in
        // one step: nobody can have made it first.
        const wxString pattern = temp + separator + kProgramTempPrefix +
                                 wxString::Format(wxT("%lu-XXXXXX"),
                                                  static_cast<unsigned long>(geteuid()));
        // mkdtemp overwrites the six X in place, so it needs a writable copy with the closing NUL,
        // hence the + 1. On failure the stored path stays empty and the next call tries again.
        const wxCharBuffer native = pattern.fn_str();
        std::vector<char> name(native.data(), native.data() + native.length() + 1);
        if (mkdtemp(name.data()) == nullptr)
            return wxString();
        path = wxString(name.data(), *wxConvFileName);
    }
    return path + separator;
}

void CMatchHelper::RemoveProgramTempFolder()
{
    wxString path;
    {
        // The path is taken and cleared under the lock, but the tree is removed after its release,
        // so other threads need not wait for the deletion. The path is forgotten even when the
        // checks below refuse to remove the folder.
        std::lock_guard<std::mutex> hold(ProgramTempLock());
        path = ProgramTempPath();
        ProgramTempPath().clear();
    }
    // Only this user's own folder, and only when it is a real folder (never
    // a link planted in its place).
    struct stat st;
    if (path.empty() || lstat(path.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
        return;
    RemoveFolder(path);
}

wxString CMatchHelper::CreateUniqueTempFolder()
{
    const wxString base = GetProgramTempFolder();
    // A missing base and a failed mkdtemp both fall through to the same message box. The base
    // already ends with a separator, so the X pattern names an entry inside it.
    if (!base.empty()) {
        std::vector<char> pattern;
        const wxCharBuffer native = (base + wxT("XXXXXX")).fn_str();
        pattern.assign(native.data(), native.data() + native.length() + 1);
        if (mkdtemp(pattern.data()) != nullptr)
            return wxString(pattern.data(), *wxConvFileName);
    }
    commonui::ShowMessageBox(wxT("Temp directory could not created.\n\n"), wxEmptyString,
                             wxOK | wxICON_EXCLAMATION);
    return wxString();
}

wxFileName CMatchHelper::MakeTempSubFolder(const wxString &chain)
{
    const wxString base = GetProgramTempFolder();
    if (base.empty())
        return wxFileName();
    // Empty names are kept so that the check below can refuse them: "A//B" gives "A", "" and "B"
    // and is rejected instead of being read as "A/B".
    const wxArrayString names =
        wxStringTokenize(chain, wxFileName::GetPathSeparator(), wxTOKEN_RET_EMPTY_ALL);
    if (names.empty())
        return wxFileName();
    // The whole chain is checked before the first mkdir, so a bad later name leaves no folders
    // behind.
    for (const wxString &name : names) {
        if (!IsSafePathPart(name))
            return wxFileName();
    }
    wxFileName result = wxFileName::DirName(base);
    // mkdir makes a single level, so the chain is built from the top down. A folder that already
    // exists is accepted; a link or a file in its place ends the call.
    for (const wxString &name : names) {
        result.AppendDir(name);
        const wxString folder = result.GetPath();
        if (mkdir(folder.fn_str(), 0700) != 0 && errno != EEXIST)
            return wxFileName();
        struct stat st;
        if (lstat(folder.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return wxFileName();
    }
    // A name that is unique in the folder: make it with mkstemp, then remove
    // the file again so that nothing is left behind.
    std::vector<char> pattern;
    const wxCharBuffer native = (result.GetPathWithSep() + wxT("tmpXXXXXX")).fn_str();
    pattern.assign(native.data(), native.data() + native.length() + 1);
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return wxFileName();
    close(fd);
    unlink(pattern.data());
    result.SetFullName(wxFileName(wxString(pattern.data(), *wxConvFileName)).GetFullName());
    return result;
}

bool CMatchHelper::RemoveFolder(const wxString &path)
{
    if (path.empty())
        return false;

    // Never the sessions base folder, nor a folder that holds it.
    const wxString base = GetSessionsBaseFolder();
    if (!base.empty()) {
        // Compared twice: as normalised text, which also works for paths that do not exist, and
        // below with links resolved, which catches a route to the base through a linked parent. A
        // folder above the base is refused; a session folder below it passes.
        if (IsSameOrAncestor(NormalisedFolder(path), NormalisedFolder(base)))
            return false;
        const wxString realTarget = ResolvedPath(path);
        const wxString realBase = ResolvedPath(base);
        struct stat st;
        // A link is exempt from the resolved comparison because only the link itself is unlinked
        // further down; its target stays.
        const bool targetIsLink = lstat(path.fn_str(), &st) == 0 && S_ISLNK(st.st_mode);
        if (!targetIsLink && IsSameOrAncestor(realTarget, realBase))
            return false;
    }

    struct stat st;
    // A path that is already gone counts as removed; any other lstat error counts as failure.
    if (lstat(path.fn_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        // A link (to whatever) or a plain file: remove that entry only.
        unlink(path.fn_str());
        return !PathExistsNoFollow(path);
    }

    // The tree is listed in full before anything is deleted, so the traversal does not walk
    // folders that are changing under it.
    wxArrayString files;
    wxArrayString dirs;
    {
        wxLogNull quiet; // unreadable sub-folders are simply left in place
        wxDir dir;
        if (dir.Open(path)) {
            KVTDirStructure collector(files, dirs);
            // Hidden entries must be listed, or their folders would not be empty for rmdir. With
            // wxDIR_NO_FOLLOW a link to a folder is not entered.
            dir.Traverse(collector, wxEmptyString,
                         wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN | wxDIR_NO_FOLLOW);
        }
    }
    for (const wxString &file : files)
        unlink(file.fn_str());
    // Backwards, because rmdir needs an empty folder: for a, a/b, a/b/c the indexes run 2, 1, 0.
    // Testing before the decrement lets the unsigned index stop at 0.
    for (size_t i = dirs.size(); i-- > 0;) {
        // A folder entry may have been replaced by a link meanwhile: rmdir never
        // follows one, and unlink removes only the link.
        if (rmdir(dirs[i].fn_str()) != 0 && errno == ENOTDIR)
            unlink(dirs[i].fn_str());
    }
    // Single failures above are not reported; whatever remains makes this rmdir fail, and the last
    // check answers false. Entries deleted by then stay deleted.
    rmdir(path.fn_str());
    return !PathExistsNoFollow(path);
}

bool CMatchHelper::RemoveUnsavedSessionFolder(const wxString &sessionName)
{
    // The name is checked before it is joined to a path. A session whose file could not be read is
    // left alone.
    if (!IsSafePathPart(sessionName) ||
        CMatchSession::Instance().IsSessionFileUnreadable(sessionName))
        return false;
    const wxString base = GetSessionsBaseFolder();
    if (base.empty())
        return false;
    const wxString folder = base + wxFileName::GetPathSeparator() + sessionName;
    struct stat st;
    // A missing folder answers false here, unlike in RemoveFolder, because nothing was removed.
    if (lstat(folder.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A saved session: its file stays, whatever it holds.
    if (PathExistsNoFollow(folder + wxFileName::GetPathSeparator() + kSessionFileName))
        return false;
    wxLogNull quiet;
    return RemoveFolder(folder);
}

int CMatchHelper::LanguageToLangId(int wxLanguage)
{
    struct Entry {
        int language;
        int langId;
    };
    // Matches are exact, so regional variants need their own rows: Canadian French gives 1036 like
    // French, while Brazilian Portuguese gives 1046 and Portuguese 2070. A variant without a row
    // gets 1033, not the id of its base language.
    static const Entry kTable[] = {
        {wxLANGUAGE_ARABIC, 1025},
        {wxLANGUAGE_ARABIC_SAUDI_ARABIA, 1025},
        {wxLANGUAGE_BULGARIAN, 1026},
        {wxLANGUAGE_CHINESE, 1028},
        {wxLANGUAGE_CHINESE_TRADITIONAL, 1028},
        {wxLANGUAGE_CHINESE_HONGKONG, 1028},
        {wxLANGUAGE_CHINESE_MACAU, 1028},
        {wxLANGUAGE_CHINESE_SINGAPORE, 1028},
        {wxLANGUAGE_CHINESE_TAIWAN, 1028},
        {wxLANGUAGE_CHINESE_SIMPLIFIED, 2052},
        {wxLANGUAGE_CROATIAN, 1050},
        {wxLANGUAGE_CZECH, 1029},
        {wxLANGUAGE_DANISH, 1030},
        {wxLANGUAGE_DUTCH, 1043},
        {wxLANGUAGE_DUTCH_BELGIAN, 1043},
        {wxLANGUAGE_FINNISH, 1035},
        {wxLANGUAGE_FRENCH, 1036},
        {wxLANGUAGE_FRENCH_BELGIAN, 1036},
        {wxLANGUAGE_FRENCH_CANADIAN, 1036},
        {wxLANGUAGE_FRENCH_LUXEMBOURG, 1036},
        {wxLANGUAGE_FRENCH_MONACO, 1036},
        {wxLANGUAGE_FRENCH_SWISS, 1036},
        {wxLANGUAGE_GERMAN, 1031},
        {wxLANGUAGE_GERMAN_AUSTRIAN, 1031},
        {wxLANGUAGE_GERMAN_BELGIUM, 1031},
        {wxLANGUAGE_GERMAN_LIECHTENSTEIN, 1031},
        {wxLANGUAGE_GERMAN_LUXEMBOURG, 1031},
        {wxLANGUAGE_GERMAN_SWISS, 1031},
        {wxLANGUAGE_GREEK, 1032},
        {wxLANGUAGE_HEBREW, 1037},
        {wxLANGUAGE_HUNGARIAN, 1038},
        {wxLANGUAGE_ICELANDIC, 1039},
        {wxLANGUAGE_ITALIAN, 1040},
        {wxLANGUAGE_ITALIAN_SWISS, 1040},
        {wxLANGUAGE_JAPANESE, 1041},
        {wxLANGUAGE_KOREAN, 1042},
        {wxLANGUAGE_NORWEGIAN_BOKMAL, 1044},
        {wxLANGUAGE_POLISH, 1045},
        {wxLANGUAGE_PORTUGUESE, 2070},
        {wxLANGUAGE_PORTUGUESE_BRAZILIAN, 1046},
        {wxLANGUAGE_ROMANIAN, 1048},
        {wxLANGUAGE_RUSSIAN, 1049},
        {wxLANGUAGE_RUSSIAN_UKRAINE, 1049},
        {wxLANGUAGE_SLOVENIAN, 1060},
        // Every Spanish variant the toolkit knows.
        {wxLANGUAGE_SPANISH, 3082},
        {wxLANGUAGE_SPANISH_ARGENTINA, 3082},
        {wxLANGUAGE_SPANISH_BELIZE, 3082},
        {wxLANGUAGE_SPANISH_BOLIVIA, 3082},
        {wxLANGUAGE_SPANISH_BRAZIL, 3082},
        {wxLANGUAGE_SPANISH_CHILE, 3082},
        {wxLANGUAGE_SPANISH_COLOMBIA, 3082},
        {wxLANGUAGE_SPANISH_COSTA_RICA, 3082},
        {wxLANGUAGE_SPANISH_CUBA, 3082},
        {wxLANGUAGE_SPANISH_DOMINICAN_REPUBLIC, 3082},
        {wxLANGUAGE_SPANISH_ECUADOR, 3082},
        {wxLANGUAGE_SPANISH_EL_SALVADOR, 3082},
        {wxLANGUAGE_SPANISH_EQUATORIAL_GUINEA, 3082},
        {wxLANGUAGE_SPANISH_GUATEMALA, 3082},
        {wxLANGUAGE_SPANISH_HONDURAS, 3082},
        {wxLANGUAGE_SPANISH_LATIN_AMERICA, 3082},
        {wxLANGUAGE_SPANISH_MEXICAN, 3082},
        {wxLANGUAGE_SPANISH_MODERN, 3082},
        {wxLANGUAGE_SPANISH_NICARAGUA, 3082},
        {wxLANGUAGE_SPANISH_PANAMA, 3082},
        {wxLANGUAGE_SPANISH_PARAGUAY, 3082},
        {wxLANGUAGE_SPANISH_PERU, 3082},
        {wxLANGUAGE_SPANISH_PHILIPPINES, 3082},
        {wxLANGUAGE_SPANISH_PUERTO_RICO, 3082},
        {wxLANGUAGE_SPANISH_SPAIN, 3082},
        {wxLANGUAGE_SPANISH_URUGUAY, 3082},
        {wxLANGUAGE_SPANISH_US, 3082},
        {wxLANGUAGE_SPANISH_VENEZUELA, 3082},
        {wxLANGUAGE_SWEDISH, 1053},
        {wxLANGUAGE_SWEDISH_FINLAND, 1053},
        {wxLANGUAGE_TURKISH, 1055},
    };
    for (const Entry &entry : kTable) {
        if (entry.language == wxLanguage)
            return entry.langId;
    }
    // 1033 is US English, which is why the table has no English rows.
    return 1033;
}

} // namespace norvane
