#ifndef ENGINE_PROFILE_SETTINGSTEXT_H
#define ENGINE_PROFILE_SETTINGSTEXT_H

// The profile settings text: the readable record of a session's settings
// that created profiles carry in their private 'kvtp' text tag, and that is
// read back when a profile is loaded as a reference profile.
//
// Numbers are always written and read with "." as the decimal separator,
// whatever the process or thread locale is; neither function changes the
// process locale.

#include <stdint.h>

#include "engine/profile/settings.h"

// The engine's build date text, written as "Rurirezu Build Date:".
#define PROF_ENGINE_BUILD_DATE "Sep 25 2013"

// Flags of prof_SettingsToText.
#define PROF_TEXT_SETTINGS 0x1  // write the settings section
#define PROF_TEXT_BLACK 0x2     // add the black and ink-limit lines to it

// A new text (a 4096-byte zeroed block that the caller frees with free(),
// at most 4095 characters) with one line per setting; NULL for NULL
// settings or when memory runs out. The last line has no line feed.
char *prof_SettingsToText(const RurirezuBuildSettings *settings, int32_t flags);

// Reads a settings text into the block. Only a text that contains
// "Rurirezu Engine Version:" changes anything; each line found is read into
// its field, and a line that is missing or unreadable leaves its field as
// it was (the illuminant, its description and the optimized flag are reset
// first; the saturation method becomes 0 when neither of its lines reads).
// A number that is not finite as a float ("nan", "inf", "infinity", or one
// too large for a float such as "1e39") is unreadable; an integer within the
// 32-bit range is taken as it is (only the rendering methods are brought
// into their ranges).
// A tracking id or illuminant description longer than its field can hold
// is not taken. Always 0.
int prof_SettingsFromText(RurirezuBuildSettings *settings, const char *text);

#endif
