#ifndef ENGINE_BRAIN_CLOCALE_H
#define ENGINE_BRAIN_CLOCALE_H

#include <locale.h>

// Numbers the engine writes into files (settings text, PostScript, PDF) and
// reads from them are formatted and parsed in the "C" locale, whatever the
// process or the calling thread uses. Only the calling thread is switched,
// never the process: other threads may be formatting at the same time.

// The "C" locale, made once (safely from several threads) and never freed;
// (locale_t)0 when it cannot be made.
locale_t brain_CLocale(void);

// strtod in the "C" locale, whatever the calling thread uses.
double brain_StrtodC(const char *text, char **end);

// Runs the calling thread in the "C" locale for the life of the object and
// gives the thread its previous locale back.
class BrainCLocaleScope {
public:
    BrainCLocaleScope()
    {
        locale_t c = brain_CLocale();
        if (c != (locale_t)0)
            saved_ = uselocale(c);
    }
    ~BrainCLocaleScope()
    {
        if (saved_ != (locale_t)0)
            uselocale(saved_);
    }
    bool active() const { return saved_ != (locale_t)0; }
    BrainCLocaleScope(const BrainCLocaleScope &) = delete;
    BrainCLocaleScope &operator=(const BrainCLocaleScope &) = delete;

private:
    locale_t saved_ = (locale_t)0;
};

#endif
