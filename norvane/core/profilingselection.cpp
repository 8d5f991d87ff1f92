// Profile selection through the Cambrow chooser and the loading of a chosen
// profile's information into the controller and the session.
#include <cstdint>
#include <string>

#include <wx/datetime.h>
#include <wx/dynlib.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/window.h>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/profiledataset.h"
#include "common-ui/folders.h"
#include "engine/api/cmm.h"
#include "norvane/core/constants.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profileinforeader.h"
#include "norvane/core/profilingcontroller.h"
#include "platform/Cambrow/cambrow.h"

namespace norvane {

namespace {

constexpr std::uint32_t kVersion4 = 0x04000000;
constexpr std::int32_t kSpaceCmyk = 0x434D594B; // 'CMYK'
constexpr std::int32_t kSpaceRgb = 0x52474220;  // 'RGB '

constexpr int kChooserStyle = 13;
constexpr int kLockedChooserStyle = 45;
// Neither style above contains this bit, so ChooserStyle turns 13 into 77 and 45 into 109 when it
// adds it.
constexpr int kChooserExtrasStyle = 0x40;

// An engine profile opened on a path for one look, closed on leaving.
class OpenedProfile
{
public:
    // The UTF-8 buffer lives until the end of this initializer, long enough for the call. The
    // pointer may be null afterwards, so test the object before using get().
    explicit OpenedProfile(const wxString &path)
        : m_profile(CMM_OpenProfileUtf8(path.utf8_str().data()))
    {
    }
    ~OpenedProfile() { CMM_CloseProfile(&m_profile); }
    // A copy would close the same engine profile a second time.
    OpenedProfile(const OpenedProfile &) = delete;
    OpenedProfile &operator=(const OpenedProfile &) = delete;

    ICCProfile *get() const { return m_profile; }
    explicit operator bool() const { return m_profile != nullptr; }

private:
    ICCProfile *m_profile;
};

// Decodes an engine text (UTF-8 behind a byte-order mark), frees it and
// drops a leading U+FEFF. False for no text.
bool TakeEngineText(char *text, wxString &out)
{
    // `out` stays as it was here, so a caller's earlier value survives a missing text.
    if (!text)
        return false;
    wxString decoded = wxString::FromUTF8(text);
    // Freed only after decoding, which made its own copy of the characters.
    CMM_FreeMemory(&text);
    if (!decoded.empty() && decoded[0] == wxUniChar(0xFEFF))
        decoded.erase(0, 1);
    out = decoded;
    return true;
}

wxString DateAndTime(const wxDateTime &when)
{
    return when.FormatDate() + wxS("   ") + when.FormatTime();
}

// A number of a text; 0 when it is empty or not a number.
double NumberOf(const wxString &text)
{
    double value = 0.0;
    // Trim works in place, so it gets a copy. ToCDouble expects a decimal point whatever the
    // locale and must consume the whole text: " 2.5 " gives 2.5, while "300%" gives 0.
    wxString trimmed = text;
    trimmed.Trim(true).Trim(false);
    if (trimmed.empty() || !trimmed.ToCDouble(&value))
        return 0.0;
    return value;
}

wxArrayString Texts(std::initializer_list<const wchar_t *> texts)
{
    wxArrayString list;
    for (const wchar_t *text : texts)
        list.Add(text);
    return list;
}

// Whether the session's selector session is open.
bool IsSelectorSessionOpen(const CMatchSession &session)
{
    wxDynamicLibrary *library = session.GetCambrowLibrary();
    if (!session.IsCambrowOpen() || !library || !library->IsLoaded())
        return false;
    // The library may have closed its session since the session object
    // opened it.
    if (library->HasSymbol(kCambrowIsSessionOpen)) {
        auto isOpen = reinterpret_cast<CambrowIsSessionOpenFn>(
            library->GetSymbol(kCambrowIsSessionOpen));
        if (isOpen && !isOpen())
            return false;
    }
    // Also reached when the library has no such query; the session object's own flag then decides.
    return true;
}

// Adds the extras bit only when both files lie in the program folder. They are looked up again for
// each chooser, and an empty folder name leaves the style as given.
int ChooserStyle(int style)
{
    const wxString folder = commonui::GetProgramFolder();
    if (!folder.empty() && wxFileName::FileExists(folder + wxString(FileToStart(L"Ostrel"))) &&
        wxFileName::FileExists(folder + wxString(FileToStart(L"daVerezozed.dll"))))
        style |= kChooserExtrasStyle;
    return style;
}

// Shows a chooser of the library and fetches its choice into `chosen`;
// the closing id, 5101 when nothing could be shown. `slot` receives the
// selector object.
int RunChooser(bool locked, wxWindow *window, ICambrowSelector *&slot,
               SelectedProfileArray &chosen)
{
    CMatchSession &session = CMatchSession::Instance();
    const int style = ChooserStyle(locked ? kLockedChooserStyle : kChooserStyle);
    const wxString title = wxGetTranslation(wxS("Select Profile"));
    const wxString application = wxString(kPrinterProfilingTitle);
    if (!IsSelectorSessionOpen(session))
        return kChooserNothingChosen;
    // Not null from here on: IsSelectorSessionOpen has already refused a missing or unloaded
    // library.
    wxDynamicLibrary *library = session.GetCambrowLibrary();
    const wchar_t *entry = locked ? kCambrowGetWithFilterLocked : kCambrowGetWithFilters;
    // Asked before GetSymbol, which would log an error for a missing entry.
    if (!library->HasSymbol(entry))
        return kChooserNothingChosen;
    void *symbol = library->GetSymbol(entry);
    if (!symbol)
        return kChooserNothingChosen;
    wxWindow *parent = window ? window->GetParent() : nullptr;
    ICambrowSelector *selector = nullptr;
    if (locked) {
        const wxString space = CMatchHelper::Instance().ColorSpaceName(
            static_cast<unsigned>(session.GetColorSpace()));
        // The two entries take different parameters, one single texts and the other lists, so
        // `locked` must pick the entry name and the cast alike; a mismatch would call through the
        // wrong signature.
        selector = reinterpret_cast<CambrowGetWithFilterLockedFn>(symbol)(
            parent, style, title, application, wxS("Output"), wxS("Output"), space,
            session.GetCambrowArgument());
    } else {
        selector = reinterpret_cast<CambrowGetWithFiltersFn>(symbol)(
            parent, style, title, application, Texts({L"All profile classes", L"Output"}),
            Texts({L"CMYK source", L"Output", L"All profile types", L"Device Link"}),
            Texts({L"All color spaces", L"CMYK"}), wxString());
    }
    slot = selector;
    if (!selector)
        return kChooserNothingChosen;
    const int closing = selector->ShowModal();
    // The selection is fetched only after OK. Any other closing id goes back unchanged, with
    // `chosen` as the caller passed it.
    if (closing == kCambrowDialogOk)
        selector->GetSelection(chosen);
    return closing;
}

// The chooser's answer: 4 with path and name of the first entry chosen,
// else 5101 (path and name untouched).
int ShowChooser(bool locked, wxWindow *window, ICambrowSelector *&slot, wxString &path,
                wxString &name)
{
    SelectedProfileArray chosen;
    // OK with nothing selected counts as nothing chosen, which also guards Item(0). With several
    // entries only the first is used.
    if (RunChooser(locked, window, slot, chosen) != kCambrowDialogOk || chosen.IsEmpty())
        return kChooserNothingChosen;
    path = chosen.Item(0)->path;
    name = chosen.Item(0)->name;
    return kChooserProfileChosen;
}

} // namespace

int CProfilingController::ShowProfileChooser(wxWindow *window, wxString &path, wxString &name)
{
    return ShowChooser(false, window, m_selector, path, name);
}

int CProfilingController::ShowLockedProfileChooser(wxWindow *window, wxString &path,
                                                   wxString &name)
{
    return ShowChooser(true, window, m_lockedSelector, path, name);
}

bool CProfilingController::SelectOutputProfileLocked(wxWindow *window, wxString &path,
                                                     wxString &name)
{
    return ShowLockedProfileChooser(window, path, name) == kChooserProfileChosen;
}

// Shows the chooser until a profile passes CheckProfile or the user leaves without a choice. A
// refused profile is reported and the chooser opens again; the first usable one is loaded and ends
// the loop.
bool CProfilingController::SelectProfile(wxWindow *window)
{
    bool loaded = false;
    wxString path;
    wxString name;
    while (ShowProfileChooser(window, path, name) == kChooserProfileChosen) {
        const int code = CheckProfile(path);
        if (code == 0) {
            LoadProfileInfo(path, name);
            loaded = true;
            break;
        }
        ReportImportError(window, code, path);
    }
    m_profileLoaded = true;
    m_importDone = false;
    return loaded;
}

// Unlike SelectProfile, this takes every chosen entry. Each load starts m_currentInfo afresh, so
// the last usable entry stays: of three with the second refused, the third remains. The chooser
// reopens only when all entries were refused.
bool CProfilingController::SelectProfileFiles(wxWindow *window)
{
    bool loaded = false;
    while (!loaded) {
        SelectedProfileArray chosen;
        if (RunChooser(false, window, m_selector, chosen) != kCambrowDialogOk ||
            chosen.IsEmpty())
            break;
        for (std::size_t i = 0; i < chosen.GetCount(); ++i) {
            const SelectedProfileEntry *entry = chosen.Item(i);
            const int code = CheckProfile(entry->path);
            if (code != 0) {
                ReportImportError(window, code, entry->path);
                continue;
            }
            LoadProfileInfo(entry->path, entry->name);
            loaded = true;
        }
    }
    m_profileLoaded = true;
    m_importDone = false;
    return loaded;
}

// Fills m_currentInfo from two sources: first the measurement header embedded in the profile, then
// the profile's data set and tags, which stand in when no header could be read and in either case
// supply the device texts. Both parameters are copies, so clearing m_currentInfo cannot empty
// them.
void CProfilingController::LoadProfileInfo(wxString path, wxString name)
{
    using F = MeasurementFileInfo;
    MeasurementFileInfo &c = m_currentInfo;
    // A profile without measurement header must not show the values of the
    // profile loaded before it.
    c.Clear();

    CProfileInfoReader reader(path);
    bool headerRead = false;
    {
        KVT_IT8File header(reader.GetMeasurementTagText().ToStdWstring());
        if (header.ReadHeaderXml() == 0) {
            headerRead = true;
            auto take = [&](int (KVT_IT8File::*getter)(std::wstring &) const, F::Field field) {
                std::wstring value;
                // A getter that answers other than 0 leaves its field empty, as Clear left it.
                if ((header.*getter)(value) == 0)
                    c[field] = value;
            };
            take(&KVT_IT8File::GetCreated, F::Created);
            take(&KVT_IT8File::GetTrackingId, F::TrackingId);
            take(&KVT_IT8File::GetInstrumentation, F::Instrument);
            take(&KVT_IT8File::GetInstrumentFilter, F::InstrumentFilter);
            take(&KVT_IT8File::GetLayout, F::Layout);
            take(&KVT_IT8File::GetMax2Limit, F::Max2Limit);
            take(&KVT_IT8File::GetMax3Limit, F::Max3Limit);
            take(&KVT_IT8File::GetMax4Limit, F::Max4Limit);
            take(&KVT_IT8File::GetPatchType, F::PatchType);
            take(&KVT_IT8File::GetPrinterManufacturer, F::PrinterManufacturer);
            take(&KVT_IT8File::GetPrinterModel, F::PrinterModel);
            take(&KVT_IT8File::GetPrinterName, F::PrinterName);
            take(&KVT_IT8File::GetCalibratedPatches, F::CalibratedPatches);
            take(&KVT_IT8File::GetAverageVariation, F::AverageVariation);
            take(&KVT_IT8File::GetMaxVariation, F::MaxVariation);
            // An empty layout is not looked up, because gettext catalogues keep their own header
            // under the empty text.
            c[F::LayoutText] = c[F::Layout].empty() ? wxString() : wxGetTranslation(c[F::Layout]);
        }
    }

    wxArrayString list;
    // On failure the name and path fields stay empty and the session is not touched. Both
    // selection methods test for this beforehand with CheckProfile, which does the same load.
    if (ReadProfileDataSet(path, list) == 0) {
        // Texts found in the profile replace the manufacturer and model taken from the header; a
        // missing one leaves the header's value, since TakeEngineText then writes nothing. The
        // media type has no other source here.
        ReadDeviceTexts(path, &c[F::PrinterManufacturer], &c[F::PrinterModel], &c[F::MediaType]);
        ReadCalibrationFlag(path, c[F::IncludesCalibration]);
        if (!headerRead) {
            // The file's modification time goes in first as the fallback; the next call overwrites
            // it only when the profile holds a valid creation date.
            c[F::Created] = list[0];
            ReadProfileCreationDate(path, c[F::Created]);
            // The indices follow the order in which ReadProfileDataSet adds its entries, so change
            // both together.
            c[F::TrackingId] = list[1];
            c[F::Instrument] = list[2];
            c[F::Layout] = list[3];
            c[F::LayoutText] = list[4];
            c[F::Max2Limit] = list[5];
            c[F::Max3Limit] = list[6];
            c[F::Max4Limit] = list[7];
        }
        c[F::Name] = name;
        c[F::Path] = path;

        CMatchSession &session = CMatchSession::Instance();
        session.SetPatchLabel2(c[F::Created]);
        session.SetPatchLabel(c[F::TrackingId]);
        // The order is 4, 3, 2 inks. An empty or unreadable limit arrives as 0.
        session.SetInkLimitsInDataSet(NumberOf(c[F::Max4Limit]), NumberOf(c[F::Max3Limit]),
                                      NumberOf(c[F::Max2Limit]));
        session.SetSourceProfileName(name);
        session.SetSourceProfilePath(path);

        wxString space;
        switch (ReadProfileColorSpace(path)) {
        case 0:
            space = wxS("CMYK");
            break;
        case 8:
            space = wxS("RGB");
            break;
        default:
            break;
        }
        // For any other colour space the session keeps the one it had, while the field below
        // becomes empty.
        if (!space.empty())
            session.SetColorSpace(CMatchHelper::Instance().ColorSpaceCode(space));
        c[F::ColorSpace] = space;
        // The printer name has the form server/printer id, and only the id is passed on: "srv/P7"
        // gives "P7". A name without a slash is passed whole.
        session.SetMediaType(c[F::PrinterName].AfterLast('/'), c[F::MediaType]);
    }

    reader.Close();
    m_profileLoaded = true;
    m_importDone = false;
}

// Loads the whole profile into a data set that is dropped at once, so neither controller nor
// session changes. The code can go straight to ReportImportError.
int CProfilingController::CheckProfile(const wxString &path)
{
    CProfileDataSet dataSet;
    return dataSet.LoadFromProfile(path.ToStdWstring());
}

int CProfilingController::ReadProfileDataSet(const wxString &path, wxArrayString &list)
{
    CProfileDataSet dataSet;
    const int code = dataSet.LoadFromProfile(path.ToStdWstring());
    if (code != 0)
        return code;
    // The list is touched only after a successful load and then holds exactly eight entries: time,
    // tracking id, three empty texts and the 2-, 3- and 4-ink limits.
    list.Clear();
    const wxDateTime modified = wxFileName(path).GetModificationTime();
    list.Add(modified.IsValid() ? DateAndTime(modified) : wxString());
    std::wstring trackingId;
    dataSet.GetTrackingId(trackingId);
    list.Add(trackingId);
    // Empty places for instrument, layout and translated layout; without them the limits would not
    // land at indices 5 to 7.
    list.Add(wxString());
    list.Add(wxString());
    list.Add(wxString());
    double max4 = 0.0;
    double max3 = 0.0;
    double max2 = 0.0;
    // The engine's order is 4, 3, 2, but the loop below stores 2, 3, 4.
    dataSet.GetMaxInks(max4, max3, max2);
    for (const double sum : {max2, max3, max4}) {
        // Rounds to a whole number padded to four characters, hence the trimming: 287.6 becomes "
        // 288" and then "288".
        wxString text = wxString::Format(wxS("%4.0f"), sum);
        list.Add(text.Trim(true).Trim(false));
    }
    return 0;
}

void CProfilingController::ReadProfileCreationDate(const wxString &path, wxString &text)
{
    OpenedProfile profile(path);
    if (!profile)
        return;
    const CMMDateTime date = CMM_GetCreationDate(profile.get());
    // Checked by hand because wxDateTime asserts on parts out of range. Each early return leaves
    // `text` alone, which keeps the caller's fallback.
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.hour > 23 ||
        date.minute > 59 || date.second > 59 || date.year < 1)
        return;
    const auto month = static_cast<wxDateTime::Month>(date.month - 1);
    // Needs the month check above first. It refuses days the month lacks: 29 February passes for
    // 2024 but not for 2023.
    if (date.day > wxDateTime::GetNumberOfDays(month, date.year))
        return;
    const wxDateTime when(static_cast<wxDateTime::wxDateTime_t>(date.day), month, date.year,
                          static_cast<wxDateTime::wxDateTime_t>(date.hour),
                          static_cast<wxDateTime::wxDateTime_t>(date.minute),
                          static_cast<wxDateTime::wxDateTime_t>(date.second));
    if (when.IsValid())
        text = DateAndTime(when);
}

void CProfilingController::ReadCalibrationFlag(const wxString &path, wxString &text)
{
    OpenedProfile profile(path);
    if (!profile)
        return;
    // The answer is stored already translated, so code must not compare it with the English words.
    // An unopened profile leaves `text` unchanged.
    text = static_cast<std::uint32_t>(CMM_GetTagType(profile.get(), kTagKvto)) == kTypeKvt1
               ? wxGetTranslation(wxS("Yes"))
               : wxGetTranslation(wxS("No"));
}

void CProfilingController::ReadDeviceTexts(const wxString &path, wxString *manufacturer,
                                           wxString *model, wxString *media)
{
    if (!manufacturer && !model && !media)
        return;
    OpenedProfile profile(path);
    if (!profile)
        return;
    // Version 4 profiles hold these texts as multi-localized Unicode, older ones as plain
    // description tags, so each needs its own call.
    const bool localized = CMM_GetVersion(profile.get()) >= kVersion4;
    auto read = [&](std::uint32_t signature, wxString *out) {
        if (!out)
            return;
        char *text = localized
                         ? CMM_GetLocalizedTagText(profile.get(), signature, "en_US", "UTF8")
                         : CMM_GetDescTagText(profile.get(), signature, nullptr, "UTF8");
        // Takes over the engine's buffer and frees it. The result can be ignored because a missing
        // text leaves `*out` unchanged.
        TakeEngineText(text, *out);
    };
    read(kTagDmnd, manufacturer);
    read(kTagDmdd, model);
    read(kTagKvtm, media);
}

// Answers 0 for CMYK, 8 for RGB and 14 for anything else, including a profile that cannot be
// opened. LoadProfileInfo switches on these numbers.
int CProfilingController::ReadProfileColorSpace(const wxString &path)
{
    OpenedProfile profile(path);
    if (!profile)
        return 14;
    switch (CMM_GetColorSpace(profile.get())) {
    case kSpaceCmyk:
        return 0;
    case kSpaceRgb:
        return 8;
    default:
        return 14;
    }
}

} // namespace norvane
