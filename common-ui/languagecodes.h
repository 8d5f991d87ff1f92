// Language codes of the wxWidgets 2.8 wxLanguage enumeration, as the
// verification program receives them on its command line and hands them on
// (preferences dialog, Windows language identifiers). They differ from the
// numbers of the wxWidgets in use; this one table maps every code the
// programs name to its language. (common-ui/languagetable.h keeps the
// matching program's narrower table of catalogue languages.)
#pragma once

namespace commonui {

struct Wx28LanguageCode
{
    long code;    // wxWidgets 2.8 wxLanguage value
    int language; // wxLanguage of this wxWidgets
};

// The table, in ascending order of the codes; `count` receives its length.
const Wx28LanguageCode *GetWx28LanguageCodes(int &count);

// The language of a code, or wxLANGUAGE_UNKNOWN for a code the table does
// not list.
int LanguageFromWx28Code(long code);

// The code of `language` (the lowest code when two codes share it), or -1
// when the table lists none.
long Wx28CodeFromLanguage(int language);

// The code of the current locale's language: the language of the program's
// wxLocale, else the system's language from the environment; -1 when that
// language has no code.
long CurrentWx28LanguageCode();

} // namespace commonui
