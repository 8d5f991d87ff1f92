/*
 * Collects the label's fields from the session, the layout choice and the file context into a
 * key/value map, then hands the map to the shared XML writer. The keys are the captions
 * themselves, translated while the map is built, so they follow the current language. Values are
 * read from the session at that moment, so the session must already be set to the printer being
 * labelled.
 */
#include "norvane/patches/patchlabel.h"

#include <string>

#include <unistd.h>

#include <wx/intl.h>

#include "norvane/core/matchhelper.h"

namespace norvane {

namespace {

// The number is joined on after the lookup, so translators see the bare caption and a translation
// cannot change the numbering.
wxString Numbered(const char *number, const wxString &caption)
{
    return wxString::FromAscii(number) + wxGetTranslation(caption) + wxT(" ");
}

wxString Unnumbered(const wxString &caption)
{
    return wxGetTranslation(caption) + wxT(" ");
}

// Drops the fraction by truncating toward zero, so 299.9 gives "299".
wxString Decimal(double value)
{
    return wxString::FromAscii(std::to_string(static_cast<long>(value)).c_str());
}

} // namespace

commonui::KeyValueMap BuildPatchInfoMap(const wxString &serverText, bool layoutShown,
                                        const wxString &layoutSelection,
                                        const CMatchSession &session,
                                        const TargetFileContext &context)
{
    const CMatchHelper &helper = CMatchHelper::Instance();
    const int instrument = session.GetInstrument();
    const int condition = session.GetInstrumentOptions().measurementCondition;

    commonui::KeyValueMap entries;
    entries[Numbered("01.", wxT("Created:"))] = FormatCreatedText(context);
    entries[Numbered("02.", wxT("Instrument:"))] =
        helper.InstrumentName(static_cast<unsigned>(instrument));
    wxString filter;
    // The filter is named for instruments 0 to 6 and 17 only. With another instrument, or a
    // condition outside 0 to 2, `filter` stays empty and entry "03." is left out; the later
    // captions keep their numbers, so the label runs from "02." to "04.".
    if ((instrument >= 0 && instrument <= 6) || instrument == 17) {
        static const wchar_t *const kFilters[3] = {L"M0 - UV included", L"M1 - D50 UV included",
                                                   L"M2 - UV cut"};
        if (condition >= 0 && condition <= 2)
            filter = wxGetTranslation(kFilters[condition]);
    }
    if (!filter.empty())
        entries[Numbered("03.", wxT("Instrument Filter:"))] = filter;
    entries[Numbered("04.", wxT("Patch Layout:"))] = layoutShown ? layoutSelection : wxT("136");
    entries[Numbered("05.", wxT("Server:"))] = serverText;
    entries[Numbered("06.", wxT("Printer:"))] =
        session.GetPrinterKind() == 3 ? session.GetZPPrinterModel() : session.GetPrinterModel();
    entries[Numbered("07.", wxT("Patch ID:"))] = session.CopyTrackingId();
    entries[Unnumbered(wxT("Type:"))] = helper.PatchImageTypeName(session.GetPatchImageType());
    entries[Unnumbered(wxT("Limits:"))] = Decimal(session.GetMax4Limit()) + wxT("/") +
                                          Decimal(session.GetMax3Limit()) + wxT("/") +
                                          Decimal(session.GetMax2Limit());
    // A hidden layout choice forces this state whatever the session's flag says; the flag decides
    // only when the choice is shown.
    const bool uncalibrated = !layoutShown || session.GetPrintUncalibrated();
    entries[Unnumbered(wxT("Forced Calibration State:"))] =
        uncalibrated ? wxGetTranslation(wxT("Uncalibrated")) : wxGetTranslation(wxT("Calibrated"));
    return entries;
}

void WritePatchInfoXml(const wxString &path, const wxString &serverText, bool layoutShown,
                       const wxString &layoutSelection, const CMatchSession &session,
                       const TargetFileContext &context)
{
    // The previous printer's label must not survive a failed write.
    ::unlink(path.fn_str());
    commonui::WriteKeyValueTextXml(
        path, BuildPatchInfoMap(serverText, layoutShown, layoutSelection, session, context));
}

} // namespace norvane
