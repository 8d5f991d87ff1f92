#include "common-ui/uiutils.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/tooltip.h>
#include <wx/utils.h>
#include <wx/weakref.h>
#include <wx/window.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/embedded.h"

namespace commonui
{
namespace
{

const wxString kEllipsis = wxT("...");

int Measure(const wxWindow *window, const wxString &text)
{
    return window->GetTextExtent(text).x;
}

wxFontWeight ToFontWeight(int weight)
{
    switch (weight) {
    case 90:
        return wxFONTWEIGHT_NORMAL;
    case 91:
        return wxFONTWEIGHT_LIGHT;
    case 92:
        return wxFONTWEIGHT_BOLD;
    default:
        // Numeric weights (100 thin .. 900 heavy) pass through.
        if (weight >= wxFONTWEIGHT_THIN && weight <= wxFONTWEIGHT_MAX)
            return static_cast<wxFontWeight>(weight);
        return wxFONTWEIGHT_NORMAL;
    }
}

// How many separators `text` holds.
size_t CountSeparators(const wxString &text, wxUniChar separator)
{
    size_t count = 0;
    for (const auto c : text)
        if (c == separator)
            ++count;
    return count;
}

// The images and their XRC description, compiled in under the resource
// name "CommonImages" (common-ui/CMakeLists.txt), placed in the memory file
// system and loaded into the global wxXmlResource.
void RegisterCommonImages()
{
    const char *const files[] = {"ModuleSplash.png", "AlertYellow.png", "CommonImages.xrc"};
    for (const char *name : files) {
        const EmbeddedFile *file = FindEmbeddedFile("CommonImages", name);
        if (!file)
            return;
        wxMemoryFSHandler::AddFile(wxString::Format(wxT("CommonImages/%s"), name), file->data,
                                   file->size);
    }
    wxXmlResource::Get()->Load(wxT("memory:CommonImages/CommonImages.xrc"));
}

} // namespace

wxFont MakeUiFont(int pointSize, int weight)
{
    if (pointSize == -1 || weight == -1) {
        pointSize = 12;
        weight = 90;
    }
    return wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, ToFontWeight(weight), false,
                  wxT("Tahoma"), wxFONTENCODING_DEFAULT);
}

wxString FitTextToWidth(const wxString &text, const wxWindow *window, int width)
{
    const int limit = width - 10;
    if (text.empty() || Measure(window, text) <= limit)
        return text;
    wxString kept = text;
    wxString candidate;
    do {
        kept.RemoveLast();
        candidate = kept + kEllipsis;
    } while (!kept.empty() && Measure(window, candidate) > limit);
    return candidate;
}

wxString FitTextWithToolTip(const wxString &text, wxWindow *window, int width)
{
    const wxString fitted = FitTextToWidth(text, window, width);
    window->SetToolTip(fitted == text ? wxString() : text);
    return fitted;
}

wxString FitTextToLabel(const wxString &text, const wxStaticText *label, int width)
{
    const int limit = width - 10;
    if (text.empty() || Measure(label, text) <= limit)
        return text;
    const size_t half = text.length() / 2;
    wxString left = text.Left(half);
    wxString right = text.Mid(half);
    wxString candidate;
    for (size_t step = 1;; ++step) {
        if (step % 2 == 1) {
            if (!right.empty())
                right.Remove(0, 1);
        } else if (!left.empty()) {
            left.RemoveLast();
        }
        candidate = left + kEllipsis + right;
        if (Measure(label, candidate) <= limit || (left.empty() && right.empty()))
            return candidate;
    }
}

wxString EllipsizePath(const wxString &path, const wxWindow *window, int width)
{
    const int limit = width - 10;
    if (path.empty() || Measure(window, path) <= limit)
        return path;
    const wxUniChar separator = wxFILE_SEP_PATH;

    // Split just after separator number s / 2 (at the start when s < 2).
    const size_t separators = CountSeparators(path, separator);
    size_t split = 0;
    if (separators >= 2) {
        size_t seen = 0;
        for (size_t i = 0; i < path.length(); ++i) {
            if (path[i] == separator && ++seen == separators / 2) {
                split = i + 1;
                break;
            }
        }
    }
    wxString left = path.Left(split);
    wxString right = path.Mid(split);
    if (!right.empty() && right.Last() == separator)
        right.RemoveLast();
    bool leftDone = left.empty();
    bool rightDone = right.empty();

    wxString head;
    wxString tail;
    wxString candidate = kEllipsis + separator;
    for (size_t turn = 1; !(leftDone && rightDone); ++turn) {
        if (turn % 2 == 1) {
            if (!rightDone) {
                const int last = right.Find(separator, true);
                const wxString component = last == wxNOT_FOUND ? right : right.Mid(last + 1);
                right = last == wxNOT_FOUND ? wxString() : right.Left(last);
                rightDone = last == wxNOT_FOUND;
                tail = separator + component + tail;
            }
        } else if (!leftDone) {
            const int first = left.Find(separator);
            head += left.Left(first) + separator;
            left = left.Mid(first + 1);
            leftDone = left.empty();
        }
        candidate = head + kEllipsis + tail + separator;
        if (Measure(window, candidate) >= limit)
            break;
    }

    while (Measure(window, candidate) > limit) {
        const size_t inTail = CountSeparators(tail, separator);
        const bool fromTail =
            inTail > 1 || (inTail == 1 && tail[0] != separator) || head.empty();
        if (fromTail && !tail.empty())
            tail.Remove(0, 1);
        else if (!head.empty())
            head.RemoveLast();
        else
            break; // "..." and the separator are all that is left
        candidate = head + kEllipsis + tail + separator;
    }
    return candidate;
}

wxBitmap LoadCommonBitmap(const wxString &name)
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
            wxImage::AddHandler(new wxICOHandler);
        wxXmlResource *resources = wxXmlResource::Get();
        resources->AddHandler(new wxBitmapXmlHandler);
        resources->AddHandler(new wxIconXmlHandler);
        if (!wxFileSystem::HasHandlerForPath(wxT("memory:")))
            wxFileSystem::AddHandler(new wxMemoryFSHandler);
        RegisterCommonImages();
    });
    wxLogNull quiet; // an unknown name answers an invalid bitmap, no message box
    return wxXmlResource::Get()->LoadBitmap(name);
}

wxButton *MakeNarrowButton(wxWindow *parent, wxWindowID id, const wxString &label, int width)
{
    auto *button = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    const wxSize best = button->GetBestSize();
    button->SetMinSize(wxSize(std::max(width, best.x), -1));
    button->SetSize(wxSize(std::max(width, best.x), best.y));
    return button;
}

void DropQueuedInput()
{
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    if (!loop)
        return;
    // Disabling the windows takes the focus away; it goes back where it was.
    const wxWeakRef<wxWindow> focus = wxWindow::FindFocus();
    {
        wxWindowDisabler disabled;
        loop->YieldFor(wxEVT_CATEGORY_USER_INPUT);
    }
    if (focus && wxWindow::FindFocus() != focus)
        focus->SetFocus();
}

} // namespace commonui
