#include "engine/colour/gamut.h"

#include <math.h>

void gamut_labToLCh(float L, float a, float b, float *chroma, float *hue)
{
    (void)L;
    if (chroma != nullptr)
        *chroma = (float)sqrt((double)a * a + (double)b * b);
    if (hue != nullptr) {
        float h = 0.0f;
        if (a != 0.0f || b != 0.0f) {
            double d = atan2((double)b, (double)a) * 180.0 / M_PI;
            if (d < 0.0)
                d += 360.0;
            h = (float)d;
            // Narrowing a value just below 360 can give 360 itself, which
            // would name a hue row past the last one.
            if (h >= 360.0f)
                h -= 360.0f;
        }
        *hue = h;
    }
}
