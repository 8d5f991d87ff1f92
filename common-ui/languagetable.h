// Language numbers sent by the suite's other programs on command lines are
// those of the older wxWidgets 2.8 (English 56, German 87, ...). This table
// turns them into the languages of the wxWidgets in use.
#pragma once

namespace commonui {

struct OldLanguageEntry
{
    long oldNumber;  // wxWidgets 2.8 wxLanguage value
    int language;    // wxLanguage of this wxWidgets
};

// The table, in ascending order of the old numbers; `count` receives its
// length.
const OldLanguageEntry *GetOldLanguageTable(int &count);

// The language of an old number: wxLANGUAGE_DEFAULT (the system's
// language) for 0 and for every number the table does not list.
int LanguageFromOldNumber(long oldNumber);

// The old number of `language`, or -1 when the table does not list it.
long OldNumberFromLanguage(int language);

} // namespace commonui
