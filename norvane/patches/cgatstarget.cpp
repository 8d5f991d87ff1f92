/*
 * Writes the target file for a patch layout as CGATS text: a head of keywords about printer,
 * instrument and session, then one row of colour values per patch. WriteCgatsTargetFile picks the
 * patch table from the layout text, checks its size, lets BuildCgatsTargetHeader compose the head
 * and AppendRow the rows, and hands the finished text to ReplaceFileWithBytes in one call. Which
 * keywords appear depends mainly on the session's printer kind and instrument. The session is only
 * read, through a const reference.
 */
#include "norvane/patches/cgatstarget.h"

#include <cstdio>
#include <string>

#include <unistd.h>

#include <wx/intl.h>

#include "norvane/core/matchhelper.h"
#include "norvane/patches/patchsets.h"

namespace norvane {

namespace {

// Collects the head line by line. The Keyword methods first declare the name on a KEYWORD line,
// then write it with its value. Quoted values pass through CgatsQuotedText, while unquoted ones
// are written as they are and so have to be single tokens such as numbers.
class HeaderText
{
public:
    void Line(const wxString &text) { m_text << text << wxT('\n'); }
    void Quoted(const wxString &name, const wxString &value)
    {
        m_text << name << wxT("\t\"") << CgatsQuotedText(value) << wxT("\"\n\n");
    }
    void Unquoted(const wxString &name, const wxString &value)
    {
        m_text << name << wxT('\t') << value << wxT("\n\n");
    }
    void KeywordQuoted(const wxString &name, const wxString &value)
    {
        Line(wxT("KEYWORD\t") + name);
        Quoted(name, value);
    }
    void KeywordUnquoted(const wxString &name, const wxString &value)
    {
        Line(wxT("KEYWORD\t") + name);
        Unquoted(name, value);
    }
    const wxString &Text() const { return m_text; }

private:
    wxString m_text;
};

// Decimal text of an int, the same in every locale.
wxString Decimal(long value)
{
    return wxString::FromAscii(std::to_string(value).c_str());
}

// Decides who gets an INSTRUMENT_FILTER line, separately from the switch in AddInstrumentKeywords.
// Instrument 10 can have an illumination condition but no filter line, and 17 the reverse.
bool HasFilterInstrument(int instrument)
{
    return (instrument >= 0 && instrument <= 6) || instrument == 17;
}

// Indexed by measurementCondition, so the order is fixed and the index must be checked for 0 to 2
// before use.
const wchar_t *const kFilterTexts[3] = {L"M0 - UV included", L"M1 - D50 UV included",
                                        L"M2 - UV cut"};

// "918", "46", ... "136" as found in the layout name of the instrument mode.
wxString LayoutCountText(const wxString &layoutName)
{
    // Searches for the translated number, so that a layout name in the user's language can match,
    // while the count returned is the untranslated text.
    auto has = [&layoutName](const wxString &number) {
        return layoutName.Find(wxGetTranslation(number)) != wxNOT_FOUND;
    };
    wxString count;
    if (has(wxT("918")))
        count = wxT("918");
    if (has(wxT("46")))
        count = wxT("46");
    // The first match wins and replaces a 918 or 46 found above. The "random" entries stand before
    // their plain numbers because the plain text is contained in them: with "1485" first, a "1485
    // random" layout would lose its "random". When nothing matches, the count stays as it was,
    // possibly empty.
    static const wchar_t *const kChain[] = {L"234",  L"928",         L"1485 random",
                                            L"1485", L"1617 random", L"1617",
                                            L"4028", L"136"};
    for (const wchar_t *number : kChain) {
        if (has(number)) {
            count = number;
            break;
        }
    }
    return count;
}

// Adds the options that belong to the given instrument. Mode values outside their range are left
// out instead of written, and an instrument without a case adds nothing.
void AddInstrumentKeywords(HeaderText &header, int instrument, const MeasureSettings &options)
{
    auto illumination = [&] {
        if (options.measurementCondition >= 0 && options.measurementCondition <= 2)
            header.KeywordQuoted(wxT("ILLUMINATION_CONDITION"),
                                 Decimal(options.measurementCondition));
    };
    // Writes a line for both states, 1 or 0, unlike ISIS_XL_FORMAT below, which appears only when
    // it is 1.
    auto flag = [&](const wxString &name, bool value) {
        header.KeywordUnquoted(name, value ? wxT("1") : wxT("0"));
    };
    auto ranged = [&](const wxString &name, int value, int highest) {
        if (value >= 0 && value <= highest)
            header.KeywordUnquoted(name, Decimal(value));
    };
    switch (instrument) {
    case 0:
    case 2:
        illumination();
        flag(wxT("LOWRES"), options.lowResolution);
        break;
    case 1:
    case 3:
        illumination();
        flag(wxT("LOWRES"), options.lowResolution);
        flag(wxT("ZEBRA_RULER_MODE"), options.zebraRulerMode);
        break;
    case 5:
    case 6:
        illumination();
        if (options.isisXlFormat == 1)
            header.KeywordUnquoted(wxT("ISIS_XL_FORMAT"), wxT("1"));
        break;
    case 4:
        illumination();
        break;
    case 7: {
        ranged(wxT("DEVICEMODE"), options.deviceMode, 2);
        ranged(wxT("POSITIONING"), options.positioning, 1);
        ranged(wxT("MEASURINGTYPE"), options.measuringType, 2);
        static const wchar_t *const kApertures[3] = {L"2", L"6", L"8"};
        // The option is an index and not the size itself: aperture 1 writes "6".
        if (options.aperture >= 0 && options.aperture <= 2)
            header.KeywordUnquoted(wxT("APERTURESIZE"), kApertures[options.aperture]);
        header.KeywordUnquoted(wxT("REPEAT_PATCH_MEASURE_COUNT"), Decimal(options.repeatCount));
        break;
    }
    case 9:
        ranged(wxT("DEVICEMODE"), options.deviceMode, 2);
        ranged(wxT("POSITIONING"), options.positioning, 1);
        break;
    case 10:
        illumination();
        if (options.networkDevice && !options.deviceAddress.empty())
            header.KeywordUnquoted(wxT("DEVICE_IP_ADDRESS"), options.deviceAddress);
        break;
    default:
        break;
    }
}

// Appends the id and the channel values, each followed by a tab, the last one too. RGB values are
// scaled from percent to 0 to 255, so 20 becomes 51. Calibration values go the other way, so 51
// becomes 20. Other values are kept as they are.
void AppendRow(std::string &out, int id, const float *values, int channels, bool rgb,
               bool calibration)
{
    char buffer[96];
    int length = std::snprintf(buffer, sizeof buffer, "%d\t", id);
    out.append(buffer, static_cast<std::size_t>(length));
    for (int c = 0; c < channels; ++c) {
        double value = values[c];
        if (rgb)
            value = RoundHalfDown(value * 255.0 / 100.0);
        else if (calibration)
            value = value / 2.55;
        // With no decimals there is no decimal point for the locale to change. The length from
        // snprintf is used unchecked, which holds because even the largest float has 39 digits and
        // fits the 96 bytes.
        length = std::snprintf(buffer, sizeof buffer, "%5.0f\t", value);
        out.append(buffer, static_cast<std::size_t>(length));
    }
    out += '\n';
}

} // namespace

// Keeps a value inside its quotes and on its line: a double quote would end it early, and a line
// break would split the entry. For example, A"B\C becomes A''B/C. The result can be longer than
// the input, since one quote turns into two apostrophes.
wxString CgatsQuotedText(const wxString &text)
{
    wxString out;
    out.reserve(text.size());
    for (const wxUniChar c : text) {
        const wxUniChar::value_type v = c.GetValue();
        if (v == '"')
            out += wxT("''");
        else if (v == '\\')
            out += wxT('/');
        else if (v < 0x20 || v == 0x7F)
            out += wxT(' ');
        else
            out += c;
    }
    return out;
}

// Composes the whole head in a fixed order, with the CGATS.17 line first to identify the format.
// Kind 1 takes its printer data by printer id, kind 3 from the ZP getters, and other kinds from
// the general printer getters.
wxString BuildCgatsTargetHeader(const wxString &serverName, const wxString &printerId,
                                const CMatchSession &session, const TargetFileContext &context)
{
    const CMatchHelper &helper = CMatchHelper::Instance();
    const int kind = session.GetPrinterKind();
    // For kinds other than 1 the caller's printer id is dropped, and GetOutputProfileId below gets
    // an empty id.
    const wxString id = kind == 1 ? printerId : wxString();
    const int instrument = session.GetInstrument();
    const MeasureSettings options = session.GetInstrumentOptions();

    HeaderText header;
    header.Line(wxT("CGATS.17"));
    header.Line(wxString());
    header.Line(wxT("ORIGINATOR\t\"") + context.applicationName + context.versionText + wxT("\""));
    header.Line(wxT("FILE_DESCRIPTOR\t\"Output Characterisation\""));
    header.Quoted(wxT("CREATED"), FormatCreatedText(context));
    header.Quoted(wxT("INSTRUMENTATION"), helper.InstrumentName(static_cast<unsigned>(instrument)));
    header.KeywordQuoted(wxT("INSTRUMENTATION_SN"), wxString());
    // The range check protects the index into kFilterTexts, so a condition outside 0 to 2 writes
    // no filter line.
    if (HasFilterInstrument(instrument) && options.measurementCondition >= 0 &&
        options.measurementCondition <= 2)
        header.KeywordQuoted(wxT("INSTRUMENT_FILTER"), kFilterTexts[options.measurementCondition]);
    header.KeywordQuoted(wxT("TRACKING_ID"), session.CopyTrackingId());
    header.KeywordQuoted(wxT("LAYOUT"),
                         LayoutCountText(helper.PatchLayoutName(session.GetInstrumentMode())) +
                             wxT(" patches"));
    if (kind == 3)
        header.KeywordQuoted(wxT("SERVER_NAME"),
                             session.GetZPServerName() + wxT("/") + session.GetZPServerDevice());
    // In the last case only the part after the final backslash is kept, so \\host\printer gives
    // "printer". A name without a backslash is kept whole.
    wxString printerName;
    if (kind == 1)
        printerName = serverName + wxT("/") + printerId;
    else if (kind == 3)
        printerName = session.GetZPPrinterName();
    else
        printerName = session.GetPrinterName().AfterLast(wxT('\\'));
    header.KeywordQuoted(wxT("PRINTER_NAME"), printerName);
    header.KeywordQuoted(wxT("PRINTER_MODEL"),
                         kind == 3 ? session.GetZPPrinterModel() : session.GetPrinterModel());
    header.KeywordQuoted(wxT("PRINTER_MANUFACTURER"), kind == 3
                                                          ? session.GetZPPrinterManufacturer()
                                                          : session.GetPrinterManufacturer());
    header.KeywordQuoted(wxT("PRINTER_TYPE"), helper.PrinterTypeName(static_cast<unsigned>(kind)));
    if (kind == 1)
        header.KeywordQuoted(wxT("MEDIA_TYPE"), session.GetMediaType(id));
    header.KeywordQuoted(wxT("OUTPUT_PROFILE_ID"), session.GetOutputProfileId(id));
    if (kind == 3)
        header.KeywordQuoted(wxT("ZP_CALIBRATIONSET"), session.GetZPCalibrationSet());
    if (kind == 1)
        header.KeywordQuoted(wxT("MEAS_GOAL_DESC"), session.GetMeasGoalDesc(id));
    header.KeywordQuoted(wxT("PATCH_TYPE"), helper.PatchImageTypeName(session.GetPatchImageType()));
    if (kind != 3) {
        // The session stores the opposite of what the keyword says: printing uncalibrated gives
        // "No".
        header.KeywordQuoted(wxT("CALIBRATED_PATCHES"),
                             session.GetPrintUncalibrated() ? wxT("No") : wxT("Yes"));
        header.KeywordQuoted(wxT("INCLD_SNL_CALIB"),
                             session.GetIncludeServerCalibration() ? wxT("Yes") : wxT("No"));
    }
    if (session.GetColorSpace() == 0) {
        header.KeywordQuoted(wxT("MAX2LIMIT"), Decimal(static_cast<long>(session.GetMax2Limit())));
        header.KeywordQuoted(wxT("MAX3LIMIT"), Decimal(static_cast<long>(session.GetMax3Limit())));
        header.KeywordQuoted(wxT("MAX4LIMIT"), Decimal(static_cast<long>(session.GetMax4Limit())));
    }
    // Only profile type 1 leaves out the instrument options. WelcomePrintPage sets 0 or 5, and
    // both keep them.
    if (session.GetTargetProfileType() != 1)
        AddInstrumentKeywords(header, instrument, options);
    return header.Text();
}

bool WriteCgatsTargetFile(const wxString &path, const wxString &layoutText, int patchCount,
                          const wxString &serverName, const wxString &printerId,
                          const CMatchSession &session, const TargetFileContext &context)
{
    const TargetPatchSet set = SelectTargetPatchSet(layoutText);
    const TargetPatchTable table = GetTargetPatchTable(set);
    // The caller's count has to equal the table's, which also keeps the row loop below within the
    // table. On a mismatch the file at path is removed and the answer is false.
    if (table.rows == nullptr || patchCount != table.count) {
        // Nothing to write; still no stale target from an earlier layout.
        ::unlink(path.fn_str());
        return false;
    }
    const bool rgb = set == TargetPatchSet::Rgb918;
    const bool calibration = set == TargetPatchSet::Calibration;

    const wxString header = BuildCgatsTargetHeader(serverName, printerId, session, context);
    // The buffer may only refer to the bytes held by header, so header is a named variable that
    // outlives it.
    const wxScopedCharBuffer headerUtf8 = header.utf8_str();
    std::string text(headerUtf8.data(), headerUtf8.length());
    text += "\nBEGIN_DATA_FORMAT\n";
    // The column names have to agree with the number and order of the values AppendRow writes,
    // three for RGB and four otherwise.
    text += rgb ? "ID\tRGB_R\tRGB_G\tRGB_B\n" : "ID CMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\n";
    text += "END_DATA_FORMAT\n";
    text += "NUMBER_OF_SETS " + std::to_string(patchCount) + "\n";
    text += "BEGIN_DATA\n";
    // Only saves reallocations. A CMYK row with a three-digit id takes 29 bytes (4 for id and tab,
    // 4 times 6 for the values, 1 for the line end), so 40 leaves room, and 16 covers the END_DATA
    // line.
    text.reserve(text.size() + static_cast<std::size_t>(patchCount) * 40 + 16);
    for (int i = 0; i < patchCount; ++i)
        AppendRow(text, table.rows[i].id, table.rows[i].value, rgb ? 3 : 4, rgb, calibration);
    text += "END_DATA\n\n";
    return ReplaceFileWithBytes(path, text.data(), text.size());
}

bool WriteCgatsTargetFile(const wxString &path, const wxString &layoutText, int patchCount,
                          const wxString &serverName, const wxString &printerId)
{
    return WriteCgatsTargetFile(path, layoutText, patchCount, serverName, printerId,
                                CMatchSession::Instance(), DefaultTargetFileContext());
}

} // namespace norvane
