/*
 * Builds the program's data folder paths level by level, creating what is missing, and maps the
 * interface language to a Windows identifier. The job folder extends the user data path with the
 * session's job id, which is escaped first so that it stays a single path component.
 */
#include "kelpin/src/Util/userdatafolder.h"

#include <wx/filename.h>
#include <wx/log.h>

#include "common-ui/folders.h"
#include "common-ui/languagecodes.h"
#include "kelpin/src/Model/verifysession.h"

namespace kelpin {

namespace {

void MakeFolder(const wxString &path)
{
    if (wxFileName::DirExists(path))
        return;
    // Silences wxWidgets' own error message for as long as it is in scope, so it has to be
    // declared before Mkdir.
    wxLogNull quiet;
    wxFileName::Mkdir(path, 0777, wxPATH_MKDIR_FULL);
}

} // namespace

wxString MakeUserDataFolder(const wxString &first, const wxString &second)
{
    const wxString sep(wxFILE_SEP_PATH);
    wxString documents;
    commonui::GetAppDataFolder(documents);
    wxString path = documents + sep + wxT("Halvo Lumora 4");
    MakeFolder(path);
    if (first.empty())
        return path;
    // Both names go into the path unescaped, so a separator inside one would add a level.
    path += sep + first + sep;
    MakeFolder(path);
    if (second.empty())
        return path;
    path += second + sep;
    MakeFolder(path);
    return path;
}

wxString EscapedNamePart(const wxString &text)
{
    static const char kHex[] = "0123456789ABCDEF";
    wxString name;
    const wxScopedCharBuffer utf8 = text.utf8_str();
    for (size_t i = 0; i < utf8.length(); ++i) {
        // Unsigned, because a negative char would give a negative index into kHex. A byte C3 gives
        // 12 and 3, hence "%C3".
        const unsigned char c = static_cast<unsigned char>(utf8.data()[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-') {
            name += static_cast<wxChar>(c);
        } else {
            name += wxT('%');
            name += static_cast<wxChar>(kHex[c >> 4]);
            name += static_cast<wxChar>(kHex[c & 0x0F]);
        }
    }
    return name;
}

wxString JobFolderName(const wxString &jobId)
{
    wxString name = EscapedNamePart(jobId);
    // A bare "%" cannot come from another id, since EscapedNamePart follows each "%" with two
    // digits. Likewise an id "%2E" becomes "%252E" and stays apart from the escaped "." below.
    if (name.empty())
        return wxT("%");
    if (name == wxT(".") || name == wxT(".."))
        name.Replace(wxT("."), wxT("%2E"));
    return name;
}

wxString MakeJobDataFolder(const wxString &first, const wxString &second)
{
    wxString path = MakeUserDataFolder(first, second);
    if (!path.EndsWith(wxString(wxFILE_SEP_PATH)))
        path += wxFILE_SEP_PATH;
    path += JobFolderName(CVerifySession::Instance().GetJobId()) + wxFILE_SEP_PATH;
    MakeFolder(path);
    return path;
}

int LocaleLcidOfCode(long code)
{
    // Has to come before the range 56 to 71, which contains 57; the other ranges do not overlap.
    if (code == 57)
        return 2057;
    if (code >= 56 && code <= 71)
        return 1033;
    if (code >= 78 && code <= 83)
        return 1036;
    if (code == 108 || code == 109)
        return 1040;
    if (code >= 87 && code <= 92)
        return 1031;
    if (code >= 175 && code <= 195)
        return 3082;
    if (code == 54 || code == 55)
        return 1043;
    if (code == 151)
        return 1046;
    if (code == 150)
        return 2070;
    if (code == 110)
        return 1041;
    if (code == 44)
        return 2052;
    return 1033;
}

int GetLocaleLcid()
{
    return LocaleLcidOfCode(commonui::CurrentWx28LanguageCode());
}

} // namespace kelpin
