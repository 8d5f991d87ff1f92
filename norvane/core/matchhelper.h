// CMatchHelper: the matching program's stateless helper singleton. It groups
// the working-folder operations (sessions base folder, per-user program
// temporary folder and its sub-folders, unique export folders, tree
// removal), the session file "Norvane.xml" (writer and reader), the
// language mapping and the option / display-name tables with the UI font
// and the buffer-to-file writer.
//
// Folder layout:
//   sessions base folder   <documents>/Halvo Lumora 4/Norvane
//   session folder         <sessions base folder>/<session name>/
//   program temp folder    <system temp>/Norvane-<uid>-XXXXXX, one per
//                          process, made by mkdtemp (mode 0700): no other
//                          user can make it first, and it is removed at the
//                          end of the session
//     PPD                  <program temp folder>/PPD
//     preset profiles      <program temp folder>/Preset Profiles/<printer id>
//     saved-profile stage  <program temp folder>/Temp Saved Profiles
//   unique export folders  mkdtemp folders inside the program temp folder
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/string.h>

class wxFont;

namespace norvane {

class CMatchSession;

// File and folder names of the working folders.
inline constexpr wchar_t kSuiteFolderName[] = L"Halvo Lumora 4";
inline constexpr wchar_t kSessionsFolderName[] = L"Norvane";
inline constexpr wchar_t kSessionFileName[] = L"Norvane.xml";
inline constexpr wchar_t kProgramTempPrefix[] = L"Norvane-";
inline constexpr wchar_t kPpdFolderName[] = L"PPD";
inline constexpr wchar_t kPresetProfilesFolderName[] = L"Preset Profiles";
inline constexpr wchar_t kTempSavedProfilesFolderName[] = L"Temp Saved Profiles";

// True when `name` may be used as one path component: not empty, not "."
// or "..", and without '/', '\\' or NUL. Names that come from outside (a
// session name, a printer id in "JPXML_<id>.xml", "<id>.ppd",
// "Preset Profiles/<id>") must pass before any file operation uses them.
bool IsSafePathPart(const wxString &name);

// True when `name` can name a session that the welcome page lists: a safe
// path part (IsSafePathPart) that does not start with "." (the lists pass
// over hidden folders).
bool IsListableSessionName(const wxString &name);

// <documents>/Halvo Lumora 4/Norvane, without a trailing separator; the
// folders are not created. Empty when the documents folder is unknown.
wxString GetSessionsBaseFolder();

// Collects a folder tree into two caller-owned lists: full paths of all
// files (symbolic links included, whatever they point to) and of all
// folders, folders in pre-order (each after its parent).
class KVTDirStructure : public wxDirTraverser {
public:
    KVTDirStructure(wxArrayString &files, wxArrayString &dirs) : m_files(files), m_dirs(dirs) {}
    ~KVTDirStructure() override = default;
    wxDirTraverseResult OnFile(const wxString &filename) override;
    wxDirTraverseResult OnDir(const wxString &dirname) override;

private:
    wxArrayString &m_files;
    wxArrayString &m_dirs;
};

// An Update of a saved session that the servers of some of its printers
// took. Its session file holds the new calibration of those printers only:
// every other printer keeps the entries of the saved file (charts,
// measurement, job properties, calibration set, temporary and output
// profile). The paths of a sent printer whose files could not be put in
// place keep the saved entries too, as does any path that still names a
// file in the Update's staging folder; the paths of the whole session
// (the warm-up page) change when some printer's files were put in place.
// The calibration-set lists are the session's when `complete`, otherwise
// the saved set's printers and the sent ones, in session order.
struct SentUpdate {
    const CMatchSession *saved = nullptr; // as the saved file holds the session
    std::vector<bool> sent;               // by printer position: its server took the Update
    std::vector<bool> placed;             // by printer position: its new files are in place
    bool complete = false;                // every printer of the calibration set was sent
    wxString sessionFolder;               // with a final separator
};

class CMatchHelper {
public:
    static CMatchHelper &Instance();

    CMatchHelper(const CMatchHelper &) = delete;
    CMatchHelper &operator=(const CMatchHelper &) = delete;

    // ---- Working folders -------------------------------------------------

    // This process's program temporary folder, without a trailing
    // separator; empty until GetProgramTempFolder made one. Nothing is
    // created.
    static wxString ProgramTempFolderPath();

    // Creates `path` with mode 0700 when missing, then answers true only if
    // it is a real folder (not a symbolic link) owned by `owner`; a folder
    // of ours with wider permissions is narrowed to 0700.
    static bool EnsurePrivateFolder(const wxString &path, uid_t owner);

    // The program temporary folder of this process, with a trailing
    // separator: made on first use by mkdtemp as
    // "<system temp>/Norvane-<uid>-XXXXXX" (wxFileName::GetTempDir, so
    // $TMPDIR is honoured). Later calls check it again (EnsurePrivateFolder:
    // made again when it has gone, a wider mode narrowed); when it is no
    // longer a real folder of the user's, or the system temporary folder
    // has changed, a new one is made. Empty when none can be made.
    wxString GetProgramTempFolder();

    // Removes this process's program temporary folder with everything in
    // it (the end of the session), when it is still a real folder owned by
    // the user; nothing else. The next GetProgramTempFolder makes a new one.
    void RemoveProgramTempFolder();

    // Creates a new uniquely named folder (mkdtemp) inside the program
    // temporary folder and returns its path. Failures are shown in a message
    // box; the answer is then empty.
    wxString CreateUniqueTempFolder();

    // `chain` is one or more folder names joined by the path separator,
    // relative to the program temporary folder (e.g. "PPD", or
    // "Preset Profiles" + separator + printer id). Creates every folder of
    // the chain and returns a file name whose folder is the deepest one and
    // whose name is unique there (no file is created). Answers an invalid
    // wxFileName (IsOk() false) when the program temporary folder is
    // refused or a name of the chain is not a safe path part.
    wxFileName MakeTempSubFolder(const wxString &chain);

    // Deletes the tree at `path`: files (hidden ones too), folders and the
    // folder itself. Symbolic links are unlinked, never followed. Refuses
    // the empty path and the sessions base folder itself. Answers true when
    // nothing is left at `path`.
    bool RemoveFolder(const wxString &path);

    // Removes the folder of a session that never reached its first save:
    // only a real folder (not a link) named by a safe session name directly
    // below the sessions base folder, only while it holds no session file,
    // and never the folder of a session whose file failed to read
    // (CMatchSession::IsSessionFileUnreadable). Answers true when it
    // removed the folder.
    bool RemoveUnsavedSessionFolder(const wxString &sessionName);

    // wxWidgets language id -> Windows language id (1033 when not mapped).
    static int LanguageToLangId(int wxLanguage);

    // ---- Session file "Norvane.xml" --------------------------------------

    // Writes CMatchSession::Instance() to GetSessionDataFolder() +
    // "Norvane.xml". False when the file could not be written, or when the
    // session's file failed to read (CMatchSession::IsSessionFileUnreadable:
    // what it holds is not in the session object); the previous file is
    // then left untouched.
    bool WriteSessionFile();

    // The complete text of the session file for `session`; for an Update
    // that was sent in part, as `update` says.
    static wxString BuildSessionFileText(const CMatchSession &session,
                                         const SentUpdate *update = nullptr);

    // Writes BuildSessionFileText(session, update) as UTF-8 to `path`
    // through a temporary file beside it that is renamed over `path`;
    // creates the folder with its parents when missing.
    static bool WriteSessionFileTo(const CMatchSession &session, const wxString &path,
                                   const SentUpdate *update = nullptr);

    // Restores `session` from the session file at `path`. Nothing at the
    // path succeeds with `session` unchanged; what is not a regular file (a
    // named pipe, a device, a folder), a file larger than
    // kMaxSessionFileSize (then `*tooLarge` is set, when given), a file that
    // does not parse or whose root is not "NorvaneSessionData" (any letter
    // case) fails, with `session` unchanged. "RurirezuWorkflowDone" sets the
    // session-complete flag (and leaves the profiler-workflow flag alone),
    // as does "NorvaneComplete".
    static bool ReadSessionFile(CMatchSession &session, const wxString &path,
                                bool *tooLarge = nullptr);

    // ---- Option and display-name tables ----------------------------------

    wxString PaperSizeName(int code) const;
    wxString PatchImageTypeName(int code, bool unused = false) const;
    wxString InstrumentName(unsigned code) const;
    int InstrumentCode(const wxString &text) const;
    wxString PatchLayoutName(int code) const;
    int PatchLayoutCode(const wxString &text) const;
    wxString ColorSpaceName(unsigned code) const;
    int ColorSpaceCode(const wxString &text) const;
    wxString PrinterTypeName(unsigned code) const;
    int PrinterTypeCode(const wxString &text) const;
    wxFont MakeUiFont(int pointSize, int weight) const;
    bool WriteBufferToFile(const wxString &path, const void *data, std::size_t count) const;
    // Nearest integer with exact halves toward zero (2.5 -> 2, 2.6 -> 3);
    // a negative value rounds like its magnitude (-2.5 -> -2).
    static std::int32_t RoundToInt(double x);

private:
    CMatchHelper() = default;
    ~CMatchHelper() = default;
};

// As CMatchHelper::InstrumentCode, but codes 0 and 1 are compared with
// their translated texts too.
int InstrumentCodeFromDisplayName(const wxString &text);

} // namespace norvane
