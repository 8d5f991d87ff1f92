// Our own libCambrow.so: keeps the one selector session of the process and
// hands out the profile chooser dialogs.
//
// The choosers answer from the control file Cambrow.conf
// (platform/simcontrol.h), read at every call:
//   selector=none        both entry points answer nullptr
//   show=<id>            closing id of every chooser (default 5100)
//   show=interactive     a file dialog for ICC profiles (needs a wx app)
//   show.<k>=<id>        closing id of the k-th chooser shown (k from 1,
//                        counted over the "ShowModal" lines of Cambrow.log)
//   selection=<path>|<name>[;<path>|<name>...]
//                        what a confirmed chooser hands out (default none)
//   selection.<k>=...    the same for the k-th chooser shown
// Every call appends one line to Cambrow.log with the arguments passed.
#include "platform/Cambrow/cambrow.h"

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "platform/simcontrol.h"

// Scripts a profile chooser from a control file and records its use in a call log. Both factory
// entry points build a Selector through NewSelector, which keeps ownership in g_selectors, and
// return a plain pointer to it. The selector's ShowModal fills m_chosen, from a real file dialog
// or from the control file, and GetSelection then copies those pairs into the caller's list, so
// ShowModal has to come first. The log is also an input: counting its earlier ShowModal lines
// tells which step of the script is next. The session flag stands apart from this path and is not
// consulted when choosers are made or shown.
#define CAMBROW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kLibrary[] = "Cambrow";
// Atomic because the three session entry points touch it without a lock.
std::atomic<bool> g_sessionOpen{false};

std::string Utf8(const wxString &text)
{
    // utf8_str() may return a temporary buffer, so the bytes are copied into the string before it
    // goes away.
    return std::string(text.utf8_str());
}

std::string Joined(const wxArrayString &list)
{
    std::string joined;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        if (i)
            joined += '|';
        joined += Utf8(list[i]);
    }
    return joined;
}

// Number of choosers shown so far, from the call log.
int ShownCount()
{
    const std::string folder = simcontrol::LibrariesFolder();
    if (folder.empty())
        return 0;
    std::ifstream in(folder + "/" + kLibrary + ".log");
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        if (line.rfind("ShowModal ", 0) == 0)
            ++count;
    return count;
}

// The numbered key wins over the plain one, and the plain one over the fallback: at step 2,
// "show.2" is tried first, then "show", then "5100".
std::string StepValue(const std::map<std::string, std::string> &control, const std::string &key,
                      int step, const std::string &fallback)
{
    return simcontrol::Value(control, key + "." + std::to_string(step),
                             simcontrol::Value(control, key, fallback));
}

class Selector final : public ICambrowSelector
{
public:
    explicit Selector(int id) : m_id(id) {}
    // Public here, though protected in the interface: the unique_ptr in g_selectors can delete a
    // Selector, while callers holding the interface pointer cannot.
    ~Selector() override = default;

    std::string Name() const { return "selector#" + std::to_string(m_id); }

    int ShowModal() override
    {
        const auto control = simcontrol::ReadControl(kLibrary);
        // This call's own line is logged only at the end, hence the + 1: with two ShowModal lines
        // in the log, this is step 3. Logging earlier would shift the count.
        const int step = ShownCount() + 1;
        const std::string show = StepValue(control, "show", step, "5100");
        // Showing the same selector again replaces its earlier choice instead of adding to it.
        m_chosen.clear();
        int answer = kCambrowSelectorOk;
        // Without an application object, "interactive" falls to the numeric branch, where it is no
        // number and so gives the cancel id.
        if (show == "interactive" && wxTheApp) {
            wxFileDialog dialog(nullptr, wxT("Select Profile"), wxString(), wxString(),
                                wxT("ICC profiles (*.icc;*.icm)|*.icc;*.icm;*.ICC;*.ICM"),
                                wxFD_OPEN | wxFD_FILE_MUST_EXIST);
            if (dialog.ShowModal() == wxID_OK) {
                // GetName() drops folder and extension, so "/icc/Press.icc" gets the name "Press".
                const wxFileName file(dialog.GetPath());
                m_chosen.push_back({dialog.GetPath(), file.GetName()});
            } else {
                answer = kCambrowSelectorCancel;
            }
        } else {
            char *end = nullptr;
            const long value = std::strtol(show.c_str(), &end, 10);
            // The whole text must be a number: "5101" gives 5101, while "51x" (stops at x) and
            // "abc" (nothing consumed) both give the cancel id.
            answer = (end && *end == '\0' && end != show.c_str()) ? static_cast<int>(value)
                                                                   : kCambrowSelectorCancel;
            ParseSelection(StepValue(control, "selection", step, ""));
        }
        simcontrol::Log(kLibrary, "ShowModal " + Name() + " -> " + std::to_string(answer));
        return answer;
    }

    // Adds newly allocated entries that the list later deletes. m_chosen is left as it was, so a
    // second call appends the same profiles again; before any ShowModal nothing is added.
    void GetSelection(SelectedProfileArray &selection) override
    {
        for (const auto &[path, name] : m_chosen) {
            auto *entry = new SelectedProfileEntry;
            entry->path = path;
            entry->name = name;
            selection.Add(entry);
        }
        simcontrol::Log(kLibrary, "GetSelection " + Name() + " " + std::to_string(m_chosen.size()));
    }

private:
    void ParseSelection(const std::string &text)
    {
        size_t start = 0;
        // "a.icc|A;b.icc" yields (a.icc, A) and (b.icc, empty name). Empty items, as from ";;",
        // are skipped, and only the first bar splits, so later ones stay in the name.
        while (start < text.size()) {
            size_t end = text.find(';', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string item = text.substr(start, end - start);
            const size_t bar = item.find('|');
            if (!item.empty())
                m_chosen.push_back({wxString::FromUTF8(item.substr(0, bar).c_str()),
                                    bar == std::string::npos
                                        ? wxString()
                                        : wxString::FromUTF8(item.substr(bar + 1).c_str())});
            // For the last item, end is the text size, so this steps past it and ends the loop.
            start = end + 1;
        }
    }

    int m_id;
    std::vector<std::pair<wxString, wxString>> m_chosen;
};

// Every selector handed out lives until the library is unloaded.
std::mutex g_selectorsMutex;
// Held by pointer so that a Selector keeps its address when the vector grows; callers keep raw
// pointers. Access it under g_selectorsMutex.
std::vector<std::unique_ptr<Selector>> g_selectors;

Selector *NewSelector()
{
    std::lock_guard<std::mutex> lock(g_selectorsMutex);
    // The size is read before the new element goes in, so ids run 1, 2, 3. The lock covers both
    // steps, which keeps ids unique across threads.
    g_selectors.push_back(std::make_unique<Selector>(static_cast<int>(g_selectors.size()) + 1));
    return g_selectors.back().get();
}

// Starts with a space because callers append it directly to the entry point's name.
std::string Common(wxWindow *parent, int style, const wxString &title, const wxString &application)
{
    return std::string(" parent=") + (parent ? "window" : "null") + " style=" +
           std::to_string(style) + " title=[" + Utf8(title) + "] application=[" +
           Utf8(application) + "]";
}

} // namespace

// An empty name is refused and leaves the flag unchanged. Opens are not counted, so one
// CloseSession ends the session after several.
CAMBROW_EXPORT bool OpenSession(const std::wstring &application)
{
    if (application.empty())
        return false;
    g_sessionOpen = true;
    return true;
}

CAMBROW_EXPORT void CloseSession()
{
    g_sessionOpen = false;
}

CAMBROW_EXPORT bool IsSessionOpen()
{
    return g_sessionOpen;
}

CAMBROW_EXPORT ICambrowSelector *GetICambrowWithFilters(wxWindow *parent, int style,
                                                        const wxString &title,
                                                        const wxString &application,
                                                        const wxArrayString &classes,
                                                        const wxArrayString &types,
                                                        const wxArrayString &spaces,
                                                        const wxString &extra)
{
    const auto control = simcontrol::ReadControl(kLibrary);
    // With "none" no Selector is created, so no id is used up; the call is still logged, ending in
    // "-> null".
    Selector *selector =
        simcontrol::Value(control, "selector", "") == "none" ? nullptr : NewSelector();
    simcontrol::Log(kLibrary, "GetICambrowWithFilters" + Common(parent, style, title, application) +
                                  " classes=[" + Joined(classes) + "] types=[" + Joined(types) +
                                  "] spaces=[" + Joined(spaces) + "] extra=[" + Utf8(extra) +
                                  "] -> " + (selector ? selector->Name() : "null"));
    return selector;
}

// Differs from the list variant only in taking one class, type and space, logged under singular
// labels; the filters do not affect the selector. Ids come from the same sequence.
CAMBROW_EXPORT ICambrowSelector *GetICambrowWithFilterLocked(wxWindow *parent, int style,
                                                             const wxString &title,
                                                             const wxString &application,
                                                             const wxString &profileClass,
                                                             const wxString &profileType,
                                                             const wxString &colorSpace,
                                                             const wxString &extra)
{
    const auto control = simcontrol::ReadControl(kLibrary);
    Selector *selector =
        simcontrol::Value(control, "selector", "") == "none" ? nullptr : NewSelector();
    simcontrol::Log(kLibrary, "GetICambrowWithFilterLocked" +
                                  Common(parent, style, title, application) + " class=[" +
                                  Utf8(profileClass) + "] type=[" + Utf8(profileType) +
                                  "] space=[" + Utf8(colorSpace) + "] extra=[" + Utf8(extra) +
                                  "] -> " + (selector ? selector->Name() : "null"));
    return selector;
}
