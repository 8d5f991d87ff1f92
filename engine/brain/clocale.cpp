#include "engine/brain/clocale.h"

#include <stdlib.h>

locale_t brain_CLocale(void)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

double brain_StrtodC(const char *text, char **end)
{
    locale_t c = brain_CLocale();
    if (c != (locale_t)0)
        return strtod_l(text, end, c);
    BrainCLocaleScope scope;
    return strtod(text, end);
}
