/*
 * Extends the profile dialog with Measurement, Gamut and Black pages. CreateControls slots them
 * between the two steps of the base class, as FinishControls has to come after the last page. The
 * texts draw on the base class's m_data and on m_dataSet, which supplies settings and measured
 * statistics, while the engine handle m_profile is asked for the creator. CreateControls settles
 * m_ownProfile first, because the pages consult it: for a profile of another creator they show
 * "Unspecified", apart from a manufacturer named in the measurement header.
 */
#include "norvane/profileinfo/profileinfoviewdetailed.h"

#include <string>

#include <wx/colour.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

#include "colour-math/app/kvt_it8file.h"
#include "common-ui/preferences.h"
#include "common-ui/profileconfig.h"
#include "common-ui/uiutils.h"
#include "engine/api/cmm_tags.h"
#include "norvane/core/openprofile.h"
#include "norvane/patches/patchsets.h"

namespace norvane {

namespace {

using HeaderGetter = int (KVT_IT8File::*)(std::wstring &) const;

// A header keyword; empty when the header lacks it.
wxString HeaderValue(const KVT_IT8File &header, HeaderGetter getter)
{
    // The getters answer 0 on success; on another result whatever is in value is ignored.
    std::wstring value;
    if ((header.*getter)(value) != 0)
        return wxString();
    return wxString(value);
}

// The "Patch Layout:" text of a LAYOUT value.
wxString LayoutText(const wxString &layout)
{
    // The number of spaces tells the forms apart. One or two: the last word is dropped, so "Chart
    // A 5" becomes "Chart A patches". Four: "1485 patches on 3 pages" is taken apart and put
    // together again in the interface language. Other counts: the whole value is looked up for
    // translation.
    const size_t spaces = layout.Freq(wxT(' '));
    if (spaces == 1 || spaces == 2)
        return wxString::Format(_("%s patches"), wxGetTranslation(layout.BeforeLast(wxT(' '))));
    if (spaces == 4) {
        // Four spaces always yield five words, so indexes up to 4 exist. The null escape character
        // keeps wxSplit from treating a backslash specially.
        const wxArrayString words = wxSplit(layout, wxT(' '), wxT('\0'));
        long count = 0;
        long pages = 0;
        words[0].ToLong(&count);
        words[3].ToLong(&pages);
        if (words[4] == wxT("pages"))
            return wxString::Format(_("%d patches on %d pages"), int(count), int(pages));
        return wxString::Format(_("%d patches on %d page"), int(count), int(pages));
    }
    return wxGetTranslation(layout);
}

// A label and a value of a two-column grid.
struct Row
{
    wxStaticText *label = nullptr;
    wxStaticText *value = nullptr;

    // Hiding both cells lets the grid close the gap; hiding one would leave the row's height.
    void Hide() const
    {
        label->Hide();
        value->Hide();
    }
};

} // namespace

CProfileInfoViewDetailed::CProfileInfoViewDetailed(const wxFileName &file, int pageMask)
    : CProfileInfoView(file)
{
    // FillMeasurementTab derives its text width from this size, since FinishControls sets the
    // final width only later.
    SetSize(wxSize(435, 523));
    m_profile = OpenProfileFromFile(file.GetFullPath());
    m_dataSet.LoadFromProfile(file.GetFullPath().ToStdWstring());
    m_pageMask = pageMask;
    m_ownProfile = true;
}

CProfileInfoViewDetailed::~CProfileInfoViewDetailed()
{
    CMM_CloseProfile(&m_profile);
}

wxSizer *CProfileInfoViewDetailed::CreateControls(bool fit, bool attach)
{
    if (CMM_GetCreator(m_profile) != kOwnProfileCreator)
        m_ownProfile = false;

    auto *mainSizer = new wxBoxSizer(wxVERTICAL);
    CreateHeaderAndNotebook(mainSizer);

    auto newPage = [this] {
        return new wxPanel(m_notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxBORDER_NONE);
    };
    // Bit 8 asks for every extra page, 1, 2 and 4 for single ones: 6 gives Gamut and Black, 0
    // leaves "General" alone. An RGB profile has no Black page even with 8.
    if (m_pageMask & (8 | 1)) {
        wxPanel *page = newPage();
        FillMeasurementTab(page, false, true);
        m_notebook->AddPage(page, _("Measurement"));
    }
    if (m_pageMask & (8 | 2)) {
        wxPanel *page = newPage();
        FillGamutTab(page, true, true);
        m_notebook->AddPage(page, _("Gamut"));
    }
    if ((m_pageMask & (8 | 4)) && m_data.GetColorSpace() != wxT("RGB")) {
        wxPanel *page = newPage();
        FillBlackTab(page, true, true);
        m_notebook->AddPage(page, _("Black"));
    }

    FinishControls(mainSizer, fit, attach);
    return mainSizer;
}

wxSizer *CProfileInfoViewDetailed::FillMeasurementTab(wxWindow *page, bool fit, bool attach)
{
    KVT_IT8File header(m_data.GetMeasurementTagText().ToStdWstring());
    header.ReadHeaderXml(); // keywords the parse did not set read as missing
    // Zeroed, so that a field GetSettings does not fill reads as 0.
    RurirezuSettings settings{};
    m_dataSet.GetSettings(&settings);

    const bool own = m_ownProfile;
    const wxString unspecified = _("Unspecified");
    // Half the dialog less 60: with the 435 set in the constructor, 217 - 60 = 157 per value.
    const int fitWidth = GetSize().x / 2 - 60;

    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    auto *grid = new wxFlexGridSizer(2, 0, 0);
    // Each value begins as "Unspecified"; the code below overwrites it only when it has something
    // to show, so missing keywords and other creators need no branch of their own.
    auto row = [&](const wxString &label) {
        Row r;
        r.label = MakeText(page, label, wxALIGN_RIGHT);
        grid->Add(r.label, 0, wxALIGN_RIGHT | wxALL, 5);
        r.value = MakeText(page, unspecified);
        grid->Add(r.value, 0, wxALL, 5);
        return r;
    };
    auto fitted = [&](const Row &r, const wxString &text) {
        r.value->SetLabel(commonui::FitTextToLabel(text, r.value, fitWidth));
        r.value->SetToolTip(text);
    };
    auto get = [&](HeaderGetter getter) { return HeaderValue(header, getter); };

    const Row printer = row(_("Printer:"));
    const wxString printerName = get(&KVT_IT8File::GetPrinterName);
    if (own && !printerName.empty())
        fitted(printer, printerName);

    const Row manufacturer = row(_("Manufacturer:"));
    // The manufacturer keyword is shown for any creator; just the fallback to the device
    // description is kept for own profiles.
    wxString maker = get(&KVT_IT8File::GetPrinterManufacturer);
    if (maker.empty() && own)
        maker = m_data.GetDeviceMfgDesc();
    if (!maker.empty())
        fitted(manufacturer, maker);

    const Row model = row(_("Model:"));
    if (own) {
        wxString modelText = get(&KVT_IT8File::GetPrinterModel);
        if (modelText.empty())
            modelText = m_data.GetDeviceModelDesc();
        if (!modelText.empty())
            fitted(model, modelText);
    }

    // Looks the value up in the message catalogue; the printer, manufacturer and model names above
    // are shown as they stand.
    auto translatedRow = [&](const wxString &label, HeaderGetter getter) {
        const Row r = row(label);
        const wxString value = get(getter);
        if (own && !value.empty())
            r.value->SetLabel(wxGetTranslation(value));
        return r;
    };
    translatedRow(_("Instrument:"), &KVT_IT8File::GetInstrumentation);
    translatedRow(_("Instrument Filter:"), &KVT_IT8File::GetInstrumentFilter);

    const Row layout = row(_("Patch Layout:"));
    const wxString layoutValue = get(&KVT_IT8File::GetLayout);
    if (own && !layoutValue.empty())
        layout.value->SetLabel(LayoutText(layoutValue));

    translatedRow(_("Patch Type:"), &KVT_IT8File::GetPatchType);
    translatedRow(_("Calibrated Patches:"), &KVT_IT8File::GetCalibratedPatches);

    const Row calibration = row(_("Includes Quillar Calibration:"));
    if (own)
        calibration.value->SetLabel(wxGetTranslation(m_data.GetKvtoTagText()));

    const Row limits = row(_("Ink/Toner Limits(2/3/4 inks):"));
    if (own) {
        if (m_data.GetColorSpace() == wxT("RGB")) {
            limits.Hide();
        } else {
            wxString max2 = get(&KVT_IT8File::GetMax2Limit);
            wxString max3 = get(&KVT_IT8File::GetMax3Limit);
            wxString max4 = get(&KVT_IT8File::GetMax4Limit);
            // The two-ink keyword decides for all three, so header limits and data set limits are
            // never mixed. The cast drops a fraction: 299.9 reads "299%".
            if (max2.empty()) {
                max2 = wxString::Format(_("%d"), static_cast<int>(settings.maxInk2));
                max3 = wxString::Format(_("%d"), static_cast<int>(settings.maxInk3));
                max4 = wxString::Format(_("%d"), static_cast<int>(settings.maxInk4));
            }
            limits.value->SetLabel(max2 + wxT("% / ") + max3 + wxT("% / ") + max4 + wxT("%"));
        }
    }

    const Row average = row(_("Average Measured Variation:"));
    const Row maximum = row(_("Maximum Measured Variation:"));
    RurirezuRepeatability statistics{};
    statistics.method = ReadDeltaEMethod();
    double averageValue = 0;
    double maximumValue = 0;
    wxString averageText;
    wxString maximumText;
    // On a non-zero result the header's keywords step in. Text there that does not parse counts as
    // 0, which hides its row further down.
    if (m_dataSet.EvaluateAccuracy(&statistics) != 0) {
        averageText = get(&KVT_IT8File::GetAverageVariation);
        maximumText = get(&KVT_IT8File::GetMaxVariation);
        // The header writes its numbers with "." whatever the interface
        // language is.
        if (own) {
            if (averageText.empty() || !averageText.ToCDouble(&averageValue))
                averageValue = 0;
            if (maximumText.empty() || !maximumText.ToCDouble(&maximumValue))
                maximumValue = 0;
        }
    } else {
        // Measurements held by the data set: their evaluation replaces the
        // header values.
        averageValue = statistics.average;
        maximumValue = statistics.maximum;
        averageText = wxString::Format(wxT("%.2f"), averageValue);
        maximumText = wxString::Format(wxT("%.2f"), maximumValue);
    }
    if (own) {
        const commonui::CPreferences &preferences = commonui::CPreferences::Instance();
        auto variation = [&](const Row &r, double value, const wxString &text, int tolerance) {
            // 0 stands for no known variation. Profiles of other creators do not get here, and
            // their rows stay visible as "Unspecified".
            if (value == 0) {
                r.Hide();
                return;
            }
            // The comparison uses the unrounded value and is strict: with a tolerance of 2, an
            // evaluated 2.004 is red although it reads "2.00", and exactly 2 is not.
            const wxColour colour = tolerance < value
                                        ? *wxRED
                                        : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
            r.label->SetForegroundColour(colour);
            r.value->SetForegroundColour(colour);
            r.label->Show();
            r.value->Show();
            r.value->SetLabel(wxString::Format(_("%s delta E"), text));
        };
        variation(average, averageValue, averageText,
                  preferences.GetInt(commonui::PREF_MEASUREMENT_AVG_TOLERANCE));
        variation(maximum, maximumValue, maximumText,
                  preferences.GetInt(commonui::PREF_MEASUREMENT_MAX_TOLERANCE));
    }

    pageSizer->Add(20, 15);
    pageSizer->Add(grid, 0, wxALL, 5);
    pageSizer->Add(20, 40);
    if (attach) {
        page->SetSizer(pageSizer);
        if (fit)
            pageSizer->SetSizeHints(page);
    }
    return pageSizer;
}

// The codes answered here go into the statistics request of FillMeasurementTab. The comparison is
// exact, so another spelling or case falls back to 0.
int CProfileInfoViewDetailed::ReadDeltaEMethod()
{
    commonui::CProfileConfig config(commonui::CPreferences::kApplicationName);
    const wxString method =
        config.ReadString(wxT("/Preferences/General/dE Calculation"), wxString());
    if (method == wxT("dE 2000"))
        return 1;
    if (method == wxT("dE 94"))
        return 2;
    if (method == wxT("dE CMC"))
        return 3;
    return 0; // "dE ab", missing or unknown
}

wxSizer *CProfileInfoViewDetailed::FillGamutTab(wxWindow *page, bool fit, bool attach)
{
    RurirezuSettings settings{};
    m_dataSet.GetSettings(&settings);
    const bool own = m_ownProfile;

    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    auto *grid = new wxFlexGridSizer(2, 0, 0);
    // Shows the text listed for the code; a code outside the list stays "Unspecified".
    // Colorimetric 5 gives "Constant Hue", while perceptual 2 has no entry. A number has its
    // meaning only within its own section: 3 is "Closest delta E" here and "CIECAM presentation"
    // under perceptual mapping.
    auto section = [&](const wxString &label, int code,
                       std::initializer_list<std::pair<int, const wxChar *>> values) {
        wxString text = _("Unspecified");
        if (own)
            for (const auto &[known, value] : values)
                if (code == known)
                    text = wxGetTranslation(value);
        grid->Add(MakeText(page, label), 0, wxLEFT | wxRIGHT | wxTOP, 5);
        wxStaticText *valueText = MakeText(page, text);
        valueText->SetToolTip(text);
        grid->Add(valueText, 0, wxLEFT | wxRIGHT | wxTOP, 5);
        grid->Add(0, 10);
        grid->Add(0, 10);
    };
    // The value texts are plain literals that section translates when one is chosen, so each must
    // match its catalogue entry exactly, line breaks included.
    section(_("Colorimetric Mapping:\n(applies to colorimetric \nrendering intent only) "),
            settings.colorimetricGamutMapping,
            {{3, wxT("Closest delta E\n(closest numerical match)")},
             {5, wxT("Constant Hue\n(sometimes more visually pleasing)")},
             {4, wxT("Closest dE Enhanced Shadows\n(for restricted gamuts)")}});
    section(_("Saturation Blending:\n(applies to saturation \nrendering intent only) "),
            settings.saturationMethod,
            {{1, wxT("Enhance Gamut Blending\n(smoother transitions)")},
             {0, wxT("Use Presentation Method\nfrom KVT Rurirezu 1.5")},
             {2, wxT("CIECAM saturation")}});
    section(_("Perceptual Mapping:\n(applies to perceptual \nrendering intent only) "),
            settings.perceptualMethod,
            {{0, wxT("Perceptual\n(ICC standard)")},
             {1, wxT("KVT Photographic\n(Match Halvo workflows)")},
             {3, wxT("CIECAM presentation")}});

    pageSizer->Add(20, 15);
    // Without a wxLocale the grid is centred as for the other languages; Japanese alone sets it to
    // the left.
    const wxLocale *locale = wxGetLocale();
    if (locale && locale->GetLanguage() == wxLANGUAGE_JAPANESE)
        pageSizer->Add(grid, 0, wxLEFT, 5);
    else
        pageSizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    pageSizer->Add(20, 20);
    if (attach) {
        page->SetSizer(pageSizer);
        if (fit)
            pageSizer->SetSizeHints(page);
    }
    return pageSizer;
}

wxSizer *CProfileInfoViewDetailed::FillBlackTab(wxWindow *page, bool fit, bool attach)
{
    RurirezuSettings settings{};
    m_dataSet.GetSettings(&settings);
    const bool own = m_ownProfile;

    auto *pageSizer = new wxBoxSizer(wxVERTICAL);
    auto *grid = new wxFlexGridSizer(2, 0, 0);
    // The callers scale to percent first; the number is then rounded to a whole one.
    auto row = [&](const wxString &label, double number) {
        grid->Add(MakeText(page, label, wxALIGN_RIGHT), 0, wxALIGN_RIGHT | wxALL, 5);
        const wxString text =
            own ? wxString::Format(wxT("%d%%"), RoundHalfDown(number)) : _("Unspecified");
        grid->Add(MakeText(page, text), 0, wxALL, 5);
    };
    // The ink limits and the density ratio are shown as stored, while the fractions further down
    // are multiplied by 100: 0.35 gives "35%".
    row(_("Maximum total Ink:"), settings.totalInkLimit);
    row(_("Maximum Black Ink:"), settings.blackInkLimit);
    // Counted from the other end: a stored 25 reads "75%".
    row(_("Black Start:"), 100 - settings.blackGeneration);
    // Maps a gamma from 1 to 3 linearly onto 100 to 0 percent: 1 gives 100, 2 gives 50, 3 gives 0.
    row(_("Black Generation:"), (1 - (settings.blackGamma - 1) / 2) * 100);
    row(_("Increase black in shadows:"), settings.blackPhi * 100);
    row(_("Maximum CMYK density ratio:"), settings.darkBlackFactor);
    row(_("Black Width:"), settings.blackBeta * 100);
    row(_("Black amount to extend gamut:"), settings.gamutFactor * 100);

    pageSizer->Add(20, 15);
    pageSizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    pageSizer->Add(20, 40);
    // As on the other pages, fit counts only with attach; an unattached sizer is left to the
    // caller to place.
    if (attach) {
        page->SetSizer(pageSizer);
        if (fit)
            pageSizer->SetSizeHints(page);
    }
    return pageSizer;
}

} // namespace norvane
