// Entry points of the job-property library (libFenrow.so). Callers load the
// library at run time and look the entry points up by these names.
//
// Session words: JPW2BeginServerSession writes two words; the first one
// identifies the open session (0 = none) and is passed to JPWOpenUI and
// JPW2EndServerSession. The context block is the caller's, 8 bytes.
//
// Documents are wide zero-terminated strings. The answer of JPWOpenUI is a
// "JPData" document owned by the library and valid until its next call.
#pragma once

using JPW2DllLoadFn = int (*)();
using JPW2DllUnLoadFn = int (*)();
using JPW2BeginServerSessionFn = int (*)(const wchar_t *serverData, long *sessionWord,
                                         long *secondWord, void *context);
using JPW2EndServerSessionFn = int (*)(long sessionWord);
// Shows the job-properties dialog for the job document; `*status` is preset
// to 5100 by the caller and receives the button (5100 = OK, 5101 = Cancel);
// on OK `*answer` receives the answer document.
using JPWOpenUIFn = int (*)(long sessionWord, void *parentWindow, const wchar_t *jobData,
                            int *status, const wchar_t **answer);

inline constexpr char kFenrowLibraryName[] = "libFenrow.so";
inline constexpr char kJPW2DllLoad[] = "JPW2DllLoad";
inline constexpr char kJPW2DllUnLoad[] = "JPW2DllUnLoad";
inline constexpr char kJPW2BeginServerSession[] = "JPW2BeginServerSession";
inline constexpr char kJPW2EndServerSession[] = "JPW2EndServerSession";
inline constexpr char kJPWOpenUI[] = "JPWOpenUI";
