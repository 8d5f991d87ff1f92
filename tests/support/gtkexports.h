// What the window-test support reads of the toolkit's own windows, which
// wxWidgets does not own (message boxes, file choosers): the two GTK
// structures read, laid out as GTK has them; the look-up of the functions
// GTK exports in the running program (it links GTK through wxWidgets' GTK
// port), so that no GTK headers are needed; and button labels without their
// mnemonic marks.
#pragma once

#include <dlfcn.h>

#include <string>

namespace gtkexports
{

struct GtkAllocation
{
    int x, y, width, height;
};
struct GList
{
    void *data;
    GList *next;
    GList *prev;
};

// Sets a function pointer to the exported function of that name; `ok`
// turns false once one is missing.
struct Lookup
{
    bool ok = true;

    template <typename Function>
    void operator()(Function *&fn, const char *name)
    {
        fn = reinterpret_cast<Function *>(dlsym(RTLD_DEFAULT, name));
        if (fn == nullptr)
            ok = false;
    }
};

// A button label without its mnemonic marks ("_Yes"; "__" is one underscore).
inline std::string Unmarked(const char *marked)
{
    std::string label;
    for (const char *p = marked; *p != '\0'; ++p) {
        if (*p == '_') {
            if (p[1] == '_')
                label += *++p;
            continue;
        }
        label += *p;
    }
    return label;
}

} // namespace gtkexports
