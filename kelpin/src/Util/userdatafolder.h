// The folders below the user's Documents folder where the verification
// program keeps its files, and the Windows language identifier of the
// current user-interface language.
#pragma once

#include <wx/string.h>

namespace kelpin {

// <Documents>/Halvo Lumora 4, then "/<first>/" and "<second>/" when given
// (the second only with a first), each level created when missing. Without
// a first name the path has no trailing separator. Creation failures are
// not reported: the caller finds out when it uses the path.
wxString MakeUserDataFolder(const wxString &first, const wxString &second);

// The text as a part of a file or instance name: letters, digits, ".", "_"
// and "-" are kept, every other character is written as "%" and two
// upper-case hexadecimal digits per byte of its UTF-8 form ("%" itself
// too, a "/" as "%2F"), so that different texts give different names.
wxString EscapedNamePart(const wxString &text);

// The name of a job's own subfolder: EscapedNamePart of the job id, with
// the dots of "." and ".." written as "%2E" and an empty id as "%", so
// that different job ids never share a folder.
wxString JobFolderName(const wxString &jobId);

// MakeUserDataFolder(first, second) followed by the subfolder of the
// session's customer job and a separator, created when missing: two
// programs running for different jobs never share these files.
wxString MakeJobDataFolder(const wxString &first, const wxString &second);

// The Windows language identifier of a wxWidgets 2.8 language code by the
// locale table (English UK 2057, other English 1033, French 1036, Italian
// 1040, German 1031, Spanish 3082, Dutch 1043, Portuguese (Brazil) 1046,
// Portuguese 2070, Japanese 1041, Chinese (simplified) 2052; 1033 for any
// other code).
int LocaleLcidOfCode(long code);

// LocaleLcidOfCode of the current locale's language
// (commonui::CurrentWx28LanguageCode; a language without a code gives
// 1033).
int GetLocaleLcid();

} // namespace kelpin
