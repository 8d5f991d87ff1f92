// The measurement-module library Gaugery (libGaugery.so in the program
// folder, loaded by name): the module that calibrates the instrument, reads
// the patches of a target file and writes the measured file, with the two
// windows it shows inside the measurement dialog.
//
// Loading: dlopen the library, look up "GetGaugeryInterface" and the two
// event type ids below by name (each is an exported `const wxEventType`,
// i.e. an int, that the library gets from wxNewEventType when it is loaded).
//
// Events: the module posts wxCommandEvents (any id) to the owner given to
// Initialise:
// - wxEVENT_GAUGERY_ENABLE_NAVIGATION: GetInt() holds flags, bit 0 (1) Next
//   enabled, bit 4 (16) Back enabled, bit 8 (256) Cancel enabled;
// - wxEVENT_GAUGERY_SWITCHTOFRAME: GetExtraLong() is the page to show (0 or
//   1); GetInt() is a code, 4 meaning the module needs no navigation notice.
// After Release the module posts nothing more. The page windows belong to
// the parent panels given to CreatePage and may outlive the module object
// (until the dialog is destroyed): they must not use it after Release. The
// programs keep the library loaded until they exit.
//
// Main (user-interface) thread only.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

class wxWindow;

#if defined(__GNUC__)
#define GAUGERY_API __attribute__((visibility("default")))
#else
#define GAUGERY_API
#endif

// The module interface; the calls stand in the order of its table.
class IGaugeryModule
{
public:
    // Owner: the window that receives the module's events; folder: the
    // dictionary folder; language: the wx language id of the interface.
    virtual bool Initialise(wxWindow *owner, const wxString &dictionaryFolder, int language) = 0;
    // Frees the module object; the pointer is invalid afterwards.
    virtual void Release() = 0;
    // A copy of a key event of the dialog (arrow key down; Enter, Escape or
    // keypad Enter key up while Next is disabled). Enter/keypad Enter key up
    // measures the current strip or calibrates when the module waits for it.
    virtual void ForwardKeyEvent(const wxKeyEvent &event) = 0;
    // The target file (".it8", a CGATS chart with SAMPLE_ID and CMYK_C,
    // CMYK_M, CMYK_Y, CMYK_K in percent): the module reads its patches and
    // writes the measured file "<path without extension>_WithXYZData.it8".
    virtual void SetMeasurementFile(const wxString &path, bool flag1, bool flag2) = 0;
    // Page 0 (calibration) or 1 (measuring): creates the page's window as a
    // child of `parent` and returns it; null for other indexes or on failure.
    virtual wxWindow *CreatePage(int index, wxWindow *parent) = 0;
    // Direction 1 forwards, 0 backwards: -1 when the measurement is finished
    // (the measured file is written), 0 or 1 for the page to show, any other
    // value to stay.
    virtual int Navigate(int direction) = 0;
    // A text that the module shows on its pages.
    virtual void SetHeaderText(const wxString &text) = 0;
    // -1 after a forward step or a page switch, 3 after a backward step.
    virtual void NotifyNavigation(int code) = 0;

protected:
    virtual ~IGaugeryModule() = default;
};

// Library name as the programs load it (program folder first).
#define GAUGERY_LIBRARY_NAME "libGaugery.so"

// Names of the exported entry point and event type ids.
#define GAUGERY_ENTRY_POINT "GetGaugeryInterface"
#define GAUGERY_ENABLE_NAVIGATION_NAME "wxEVENT_GAUGERY_ENABLE_NAVIGATION"
#define GAUGERY_SWITCHTOFRAME_NAME "wxEVENT_GAUGERY_SWITCHTOFRAME"

using GetGaugeryInterfaceFn = IGaugeryModule *(*)();

extern "C" {
// A new module object, or null.
GAUGERY_API IGaugeryModule *GetGaugeryInterface();
GAUGERY_API extern const wxEventType wxEVENT_GAUGERY_ENABLE_NAVIGATION;
GAUGERY_API extern const wxEventType wxEVENT_GAUGERY_SWITCHTOFRAME;
}
