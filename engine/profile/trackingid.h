#ifndef ENGINE_PROFILE_TRACKINGID_H
#define ENGINE_PROFILE_TRACKINGID_H

// Tracking ids: the name of one matching session, nine characters of the
// form "XXXX-XXXX" where each X is a symbol of the tracking-id alphabet.
// Symbol number n (0..15) of the alphabet stands for the 4-bit value n.
// The engine and the applications share this one alphabet and rule.

#define PROF_TRACKING_ID_LENGTH 9   // characters, without the NUL

// The sixteen symbols: the digits 2 to 9 and eight capital letters, in
// value order (plus the terminating NUL).
extern const char PROF_TRACKING_ID_ALPHABET[17];

// 1 when `text` is a valid tracking id: exactly nine characters, a "-" at
// the fifth place and an alphabet symbol at each other place; else 0 (also
// for NULL). Reads at most the first ten bytes, so it may be given a
// 10-byte field that lacks its NUL.
int prof_IsValidTrackingId(const char *text);

#endif
