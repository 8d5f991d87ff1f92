#include "engine/profile/trackingid.h"

#include <string.h>

// Letters that read like digits (B, G, I, L, O, S, Z) are left out.
const char PROF_TRACKING_ID_ALPHABET[17] = "7K3D9A5HE2M6C8F4";

int prof_IsValidTrackingId(const char *text)
{
    if (text == NULL)
        return 0;
    for (int k = 0; k < PROF_TRACKING_ID_LENGTH; k++) {
        char c = text[k];
        if (k == 4) {
            if (c != '-')
                return 0;
        } else if (c == '\0' || memchr(PROF_TRACKING_ID_ALPHABET, c, 16) == NULL) {
            return 0;
        }
    }
    return text[PROF_TRACKING_ID_LENGTH] == '\0';
}
