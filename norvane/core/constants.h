// Texts the matching program names in more than one place: the suite's
// program files, module titles, help topics, the command-line file marker
// and the folder-settings keys. Each is defined once here; none is ever
// translated. (Measurement-file keywords and colour-space names live with
// the measurement file, colour-math/app/it8keywords.h.)
#pragma once

#include <string>

namespace norvane {

// Program files of the suite, started from the program folder by module id.
inline constexpr wchar_t kPrinterProfilingFile[] = L"Halvo Dravok.exe";   // 1001
inline constexpr wchar_t kMonitorProfilingFile[] = L"Halvo Tavrin.exe";   // 1002
inline constexpr wchar_t kDeviceLinkFile[] = L"Halvo Merisol.exe";        // 1003
inline constexpr wchar_t kNorvaneFile[] = L"Norvane.exe";                 // 1004
inline constexpr wchar_t kProfileInspectionFile[] = L"Halvo Quessel.exe"; // 1005
inline constexpr wchar_t kProfileEditingFile[] = L"Halvo Brokka.exe";     // 1006
inline constexpr wchar_t kColourVerificationFile[] = L"KVTPellith.exe";   // 1007
inline constexpr wchar_t kAutomaticPrintingFile[] = L"Halvo Glimsy.exe";  // 1008
inline constexpr wchar_t kAutomaticVerificationFile[] = L"Halvo Sandrel.exe"; // 1009

inline constexpr int kFirstModuleId = 1001;
inline constexpr int kLastModuleId = 1009;

// The program file of a module id 1001..1009; nullptr for any other id.
const wchar_t *SiblingProgramFile(int moduleId);

// The file to start for a program or library name of the suite: a trailing
// ".exe" (any letter case) is dropped and a library name "X.dll" becomes
// "libX.so"; other names come back unchanged.
std::wstring FileToStart(const std::wstring &name);

// Module titles the help-file lookup compares with, and the marks of its
// information dialog.
inline constexpr wchar_t kSuiteTitle[] = L"Halvo Lumora 4";
inline constexpr wchar_t kDeviceLinkTitle[] = L"Halvo Merisol";
inline constexpr wchar_t kPrinterProfilingTitle[] = L"Halvo Dravok";
inline constexpr wchar_t kProfileEditingTitle[] = L"Halvo Brokka";
inline constexpr wchar_t kProfileInspectionTitle[] = L"Halvo Quessel";
inline constexpr wchar_t kSuiteUpdaterTitle[] = L"Halvo Lumora Updater";
inline constexpr wchar_t kPathFound[] = L"Found!";
inline constexpr wchar_t kPathNotFound[] = L"Not Found!";

// Help topics of the wizard pages.
inline constexpr wchar_t kHelpWelcome[] = L"Norvane.html";
inline constexpr wchar_t kHelpSelectPrinters[] = L"SelectPrinters.html";
inline constexpr wchar_t kHelpPrintCalPages[] = L"PrintCalPages.html";
inline constexpr wchar_t kHelpPrintProfilePatches[] = L"PrintProfilePatchesNV.html";
inline constexpr wchar_t kHelpProfileSettings[] = L"ProfileSettingsNV.html";
inline constexpr wchar_t kHelpDeviceLinkProfileSettings[] = L"DLProfileSettingsNV.html";
inline constexpr wchar_t kHelpCreateCommonCal[] = L"CreateCommonCal.html";
inline constexpr wchar_t kHelpCreateCommonDeviceLink[] = L"CreateCommonDeviceLink.html";

// First line of a command-line file of the sibling-program launcher.
inline constexpr wchar_t kCommandLineFileMarker[] = L"*%VQMRS%*";

// Folder settings: the application name they are stored under and the
// names of the values.
inline constexpr wchar_t kFolderSettingsApp[] = L"Norvane";
inline constexpr wchar_t kCurrentPatchDir[] = L"CurrentPatchDir";
inline constexpr wchar_t kCurrentIT8ReadFromDir[] = L"CurrentIT8ReadFromDir";
inline constexpr wchar_t kCurrentIT8WriteToDir[] = L"CurrentIT8WriteToDir";
inline constexpr wchar_t kCurrentProfileDir[] = L"CurrentProfileDir";
inline constexpr wchar_t kLatestIT8[] = L"LatestIT8";

}  // namespace norvane
