// What the window-test support reads of the toolkit's own windows, which
// wxWidgets does not own (message boxes, file choosers): the two GTK
// structures read, laid out as GTK has them; the functions GTK exports,
// looked up in the running program (it links GTK through wxWidgets' GTK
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

// The GTK functions read, looked up in the running program; `ok` is false
// when one of them is missing.
struct Gtk
{
    GList *(*listToplevels)() = nullptr;
    void (*listFree)(GList *) = nullptr;
    int (*isVisible)(void *) = nullptr;
    int (*isMapped)(void *) = nullptr;
    int (*isSensitive)(void *) = nullptr;
    int (*hasFocus)(void *) = nullptr;
    const char *(*windowTitle)(void *) = nullptr;
    int (*windowIsActive)(void *) = nullptr;
    int (*windowModal)(void *) = nullptr;
    void (*containerForall)(void *, void (*)(void *, void *), void *) = nullptr;
    unsigned long (*containerType)() = nullptr;
    unsigned long (*labelType)() = nullptr;
    unsigned long (*buttonType)() = nullptr;
    unsigned long (*entryType)() = nullptr;
    unsigned long (*toggleType)() = nullptr;
    unsigned long (*messageDialogType)() = nullptr;
    int (*isA)(void *, unsigned long) = nullptr;
    const char *(*typeName)(void *) = nullptr;
    const char *(*labelText)(void *) = nullptr;
    const char *(*buttonLabel)(void *) = nullptr;
    const char *(*entryText)(void *) = nullptr;
    int (*toggleActive)(void *) = nullptr;
    void (*allocation)(void *, GtkAllocation *) = nullptr;
    void *(*widgetWindow)(void *) = nullptr;
    int (*translate)(void *, void *, int, int, int *, int *) = nullptr;
    int (*origin)(void *, int *, int *) = nullptr;
    unsigned long (*xid)(void *) = nullptr;
    void *(*defaultDisplay)() = nullptr;
    void (*syncDisplay)(void *) = nullptr;
    bool ok = true;

    Gtk()
    {
        get(listToplevels, "gtk_window_list_toplevels");
        get(listFree, "g_list_free");
        get(isVisible, "gtk_widget_is_visible");
        get(isMapped, "gtk_widget_get_mapped");
        get(isSensitive, "gtk_widget_is_sensitive");
        get(hasFocus, "gtk_widget_has_focus");
        get(windowTitle, "gtk_window_get_title");
        get(windowIsActive, "gtk_window_is_active");
        get(windowModal, "gtk_window_get_modal");
        get(containerForall, "gtk_container_forall");
        get(containerType, "gtk_container_get_type");
        get(labelType, "gtk_label_get_type");
        get(buttonType, "gtk_button_get_type");
        get(entryType, "gtk_entry_get_type");
        get(toggleType, "gtk_toggle_button_get_type");
        get(messageDialogType, "gtk_message_dialog_get_type");
        get(isA, "g_type_check_instance_is_a");
        get(typeName, "g_type_name_from_instance");
        get(labelText, "gtk_label_get_text");
        get(buttonLabel, "gtk_button_get_label");
        get(entryText, "gtk_entry_get_text");
        get(toggleActive, "gtk_toggle_button_get_active");
        get(allocation, "gtk_widget_get_allocation");
        get(widgetWindow, "gtk_widget_get_window");
        get(translate, "gtk_widget_translate_coordinates");
        get(origin, "gdk_window_get_origin");
        get(xid, "gdk_x11_window_get_xid");
        get(defaultDisplay, "gdk_display_get_default");
        get(syncDisplay, "gdk_display_sync");
    }

private:
    template <typename Function>
    void get(Function *&fn, const char *name)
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
