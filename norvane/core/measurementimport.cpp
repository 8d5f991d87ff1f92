// Measurement import, filling the session from the first file's header and
// the temporary profiles of CProfilingController.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/profiledataset.h"
#include "colour-math/app/widetext.h"
#include "common-ui/messagebox.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerrecord.h"
#include "norvane/core/profilingcontroller.h"

namespace norvane {

namespace {

// Packs a four-letter tag name into 32 bits, first letter in the top byte: "dmnd" gives
// 0x646D6E64. The array size of 5 makes the compiler reject literals that are not four characters
// plus the terminator. The casts to uint8_t keep a char above 0x7F from being sign-extended into
// the higher bytes.
constexpr std::uint32_t Sig(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

constexpr char kUtf8[] = "UTF8";
constexpr char kLanguage[] = "en_US";
constexpr long kMessageStyle = wxOK | wxICON_EXCLAMATION;

// The file name after the last path separator.
wxString FileNameOf(const wxString &path)
{
    // A path without a separator comes back whole.
    return path.AfterLast(wxFILE_SEP_PATH);
}

wxString Text(const std::wstring &value)
{
    return wxString(value);
}

// ---- Text files in their own encoding ------------------------------------

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Utf32Le, Utf32Be };

// Tells the encoding by the byte-order mark alone; bytes without a known mark count as UTF-8. The
// UTF-32 tests must stay ahead of the UTF-16 ones, because FF FE 00 00 also begins with the UTF-16
// little-endian mark FF FE.
TextEncoding EncodingOf(const std::string &bytes)
{
    const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)
        return TextEncoding::Utf32Be;
    if (bytes.size() >= 4 && at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0)
        return TextEncoding::Utf32Le;
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return TextEncoding::Utf16Le;
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return TextEncoding::Utf16Be;
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return TextEncoding::Utf8Bom;
    return TextEncoding::Utf8;
}

// Appends the low `size` bytes of `unit` in the wanted byte order. 0xFEFF with size 2 uses shifts
// 8 and 0 for big-endian, giving FE FF, and 0 and 8 for little-endian, giving FF FE.
void PutUnit(std::string &out, std::uint32_t unit, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
        out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
}

// The text encoded as the file was (same byte-order mark and encoding).
std::string Encode(const std::wstring &decoded, TextEncoding encoding)
{
    // A mark that came through decoding is dropped here, since the cases below write their own;
    // otherwise the file would get two.
    const std::wstring text =
        !decoded.empty() && decoded[0] == 0xFEFF ? decoded.substr(1) : decoded;
    std::string out;
    switch (encoding) {
    case TextEncoding::Utf8:
        return widetext::ToUtf8(text);
    case TextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + widetext::ToUtf8(text);
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
        const bool be = encoding == TextEncoding::Utf16Be;
        PutUnit(out, 0xFEFF, 2, be);
        for (wchar_t c : text) {
            const std::uint32_t cp = static_cast<std::uint32_t>(c);
            // Code points above the 16-bit range become a surrogate pair. For U+1F600 the rest is
            // 0xF600: its upper bits give 0xD83D, its low ten bits 0xDE00. Where wchar_t has 16
            // bits the text already holds surrogates, and they pass through the other branch
            // unchanged.
            if (cp >= 0x10000) {
                PutUnit(out, 0xD800 + ((cp - 0x10000) >> 10), 2, be);
                PutUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, be);
            } else {
                PutUnit(out, cp, 2, be);
            }
        }
        return out;
    }
    case TextEncoding::Utf32Le:
    case TextEncoding::Utf32Be:
        PutUnit(out, 0xFEFF, 4, encoding == TextEncoding::Utf32Be);
        for (wchar_t c : text)
            PutUnit(out, static_cast<std::uint32_t>(c), 4, encoding == TextEncoding::Utf32Be);
        return out;
    }
    return out;
}

// Encloses an unquoted, non-empty value of the "DEVICE_IP_ADDRESS" line of
// the file's bytes in double quotes and rewrites the file (through a
// complete new file renamed over it), keeping its encoding; once written,
// `bytes` holds the new content. Files that do not decode, have no such
// line or whose value needs nothing are left untouched.
void QuoteDeviceAddress(const wxString &path, std::string &bytes)
{
    if (bytes.empty())
        return;
    std::wstring text;
    if (!widetext::DecodeText(bytes, text))
        return;
    // The tab is part of the key, so a longer keyword that merely starts with the same letters
    // does not match.
    static const std::wstring key = L"DEVICE_IP_ADDRESS\t";
    size_t lineStart = std::wstring::npos;
    // Looks for an occurrence that starts its line. `begin` steps back over blanks, and the hit
    // counts only if the text start, a line break or a leading byte-order mark comes before them.
    // A hit inside another value is passed over and the search goes on one character later.
    for (size_t at = text.find(key); at != std::wstring::npos; at = text.find(key, at + 1)) {
        size_t begin = at;
        while (begin > 0 && (text[begin - 1] == L' ' || text[begin - 1] == L'\t'))
            --begin;
        if (begin == 0 || text[begin - 1] == L'\n' || text[begin - 1] == L'\r' ||
            (begin == 1 && text[0] == 0xFEFF)) {
            lineStart = at;
            break;
        }
    }
    if (lineStart == std::wstring::npos)
        return;
    size_t valueBegin = lineStart + key.size();
    size_t lineEnd = text.find_first_of(L"\r\n", valueBegin);
    if (lineEnd == std::wstring::npos)
        lineEnd = text.size();
    while (valueBegin < lineEnd && (text[valueBegin] == L' ' || text[valueBegin] == L'\t'))
        ++valueBegin;
    // Trims from the right, but not beyond valueBegin, so a value of blanks alone ends up empty
    // and is left as it is.
    size_t valueEnd = lineEnd;
    while (valueEnd > valueBegin && (text[valueEnd - 1] == L' ' || text[valueEnd - 1] == L'\t'))
        --valueEnd;
    if (valueEnd == valueBegin)
        return;
    const std::wstring value = text.substr(valueBegin, valueEnd - valueBegin);
    // One quote anywhere in the value is enough to leave the line alone, which also keeps a second
    // import of the same file from quoting it again.
    if (value.find(L'"') != std::wstring::npos)
        return;
    // Only the trimmed value is replaced, so blanks around it stay outside the quotes: abc
    // followed by two spaces becomes "abc" followed by two spaces.
    text.replace(valueBegin, value.size(), L"\"" + value + L"\"");
    // The encoding is taken from the old bytes, which must therefore still be intact here.
    std::string out = Encode(text, EncodingOf(bytes));
    // If the write fails, `bytes` keeps the old content and the import goes on with the unquoted
    // value.
    if (CMatchHelper::Instance().WriteBufferToFile(path, out.data(), out.size()))
        bytes = std::move(out);
}

bool EndsWithIt8AnyCase(const wxString &path)
{
    return path.Lower().EndsWith(wxT(".it8"));
}

// Whether `text` is digits with an optional leading sign.
bool IsWholeNumber(const wxString &text)
{
    // An empty text and a lone sign both reach the end before a digit is seen and are refused.
    // Blanks, decimal points and digits outside ASCII are refused too.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

// The text as UTF-8 preceded by U+FEFF.
std::string MarkedUtf8(const wxString &text)
{
    return std::string((wxString(wxUniChar(0xFEFF)) + text).utf8_str());
}

} // namespace

// Loads one file into `dataSet` and returns 0 or an error code. A caller that has the file parsed
// passes it in `file`; with a null pointer it is read from `path`. The file is checked by itself
// before its measurements go into the set, so an unusable one adds nothing to it.
int LoadCheckedMeasurements(CProfileDataSet &dataSet, const KVT_IT8File *file,
                            const wxString &path)
{
    // Declared outside the branch because `file` may point to this object until the load at the
    // end.
    std::unique_ptr<KVT_IT8File> read;
    if (file == nullptr) {
        std::string bytes;
        if (KVT_IT8File::ReadFileBytes(path.ToStdWstring(), bytes)) {
            read = std::make_unique<KVT_IT8File>(path.ToStdWstring(), 0, std::move(bytes));
            if (read->OpenInEngine() == 0) {
                read->ReadHeader();
                file = read.get();
            }
        }
        // Not usable as read here: the data set gives its own answer.
        if (file == nullptr)
            return dataSet.LoadFromMeasurementFile(path.ToStdWstring());
    }
    if (CProfileDataSet::CheckMeasurementsOf(*file) != 0)
        return IMPORT_UNUSABLE_SET;
    return dataSet.LoadFromMeasurements(*file);
}

// ---- Messages --------------------------------------------------------------

void CProfilingController::ReportImportError(wxWindow *parent, int code, const wxString &path)
{
    // Some callers have no single file to name and pass an empty path; the message then starts
    // without a name.
    const wxString name = path.empty() ? wxString() : FileNameOf(path);
    const wxString importCaption = _("Measurement file cannot be imported");
    wxString message;
    wxString caption = importCaption;
    switch (code) {
    case IMPORT_DUPLICATE:
        message = name + _("\n\n\nThis File is already in the list to import.\nIts measurements "
                           "will be added only once.\n");
        break;
    case IMPORT_BAD_FORMAT:
        message = name + _("\n\n\nThis file cannot be imported.\nReason: Bad format.\n");
        break;
    case IMPORT_MISSING_LAYOUT:
        message = name + _("\n\n\nCritical data could not be located in this file.\nMissing "
                           "data: LAYOUT\n");
        break;
    // m_importColorSpace is what CheckMeasurementFile stored from the first file that opened; it
    // has to be set before this code is reported.
    case IMPORT_COLORSPACE_MISMATCH:
        message = name +
                  _("\n\n\nPatches described in this file are not in same color space as those "
                    "described in the first imported file.\n") +
                  _("Expected color space: ") + wxGetTranslation(m_importColorSpace) +
                  wxT("\n");
        break;
    case IMPORT_PROFILE_BAD_FORMAT:
        message = name + _("\n\n\nMeasurements from this profile cannot be imported.\nReason: "
                           "Bad format.\n");
        break;
    case IMPORT_UNUSABLE_SET:
        message = name + _("Halvo Norvane cannot produce profiles using the supplied "
                           "\nmeasurement set.\n\nReason: Measurement set not supported.\n");
        caption = _("Measurement Integration Failed");
        break;
    case IMPORT_TEMP_PROFILE_FAILED:
        message = _("Error Creating a temporary ICC Profile");
        caption = _("Temporary ICC Creation Failed");
        break;
    case IMPORT_CANNOT_OPEN:
        message = _("Error opening the IT8 file");
        caption = _("Importing IT8 failed.");
        break;
    // FillSessionFromMeasurement and CreateTempProfile pass on the data set's load codes
    // unchanged, so values without a case of their own end up here.
    default:
        message = _("\n\n\nError Occured!!!.\n");
        break;
    }
    commonui::ShowMessageBox(message, caption, kMessageStyle, parent);
}

// ---- Import ----------------------------------------------------------------

bool CProfilingController::ImportMeasurementFile(wxString path)
{
    std::unique_ptr<KVT_IT8File> file;
    // The check may append ".it8" to `path`. The record, the import list and m_measurements below
    // must all use this changed path, since later lookups compare it as a whole.
    const int code = CheckMeasurementFile(path, file);
    if (code != IMPORT_OK) {
        ReportImportError(nullptr, code, path);
        return false;
    }
    ReadMeasurementFileInfo(path, *file);
    AddFile(path);
    // AddFile leaves out a path that does not exist, so the parsed file is kept only if its path
    // is really in the list. FillSessionFromMeasurement finds it there by path and needs no second
    // read.
    if (m_importFiles.Index(path, true) != wxNOT_FOUND)
        m_measurements[path] = std::move(file);
    m_profileLoaded = false;
    m_importDone = true;
    return true;
}

// For callers that want only the verdict; the parsed file is dropped on return. The path may still
// be completed and the expected color space set, as in the overload below.
int CProfilingController::CheckMeasurementFile(wxString &path)
{
    std::unique_ptr<KVT_IT8File> file;
    return CheckMeasurementFile(path, file);
}

// Checks one file before import and hands its parsed form back in `file`. The steps depend on each
// other: the name is completed first, then compared with the list, then the file is opened, and
// only a file that opens is asked for its color space. For IMPORT_DUPLICATE `file` is null; for
// the later errors it still holds the object.
int CProfilingController::CheckMeasurementFile(wxString &path, std::unique_ptr<KVT_IT8File> &file)
{
    file.reset();
    // A missing "chart1" becomes "chart1.it8", while a missing "chart1.IT8" stays as it is. An
    // existing file is taken under whatever name it has.
    if (!wxFileExists(path) && !EndsWithIt8AnyCase(path))
        path += wxT(".it8");
    // Must follow the completion of the name, or "chart1" would not be recognised when
    // "chart1.it8" is already listed. The comparison is case-sensitive.
    if (m_importFiles.Index(path, true) != wxNOT_FOUND)
        return IMPORT_DUPLICATE;

    // The file is read here once; every later step takes these bytes.
    std::string bytes;
    if (KVT_IT8File::ReadFileBytes(path.ToStdWstring(), bytes)) {
        // Has to run before the bytes are moved into the file object, so that the engine gets the
        // quoted address.
        QuoteDeviceAddress(path, bytes);
        file = std::make_unique<KVT_IT8File>(path.ToStdWstring(), 0, std::move(bytes));
    } else {
        // Without bytes the object has only the path, and OpenInEngine decides whether the file is
        // usable.
        file = std::make_unique<KVT_IT8File>(path.ToStdWstring(), 0);
    }
    if (file->OpenInEngine() != 0)
        return IMPORT_BAD_FORMAT;
    std::wstring colorSpace;
    file->GetColorSpace(colorSpace);
    // The first file to get this far sets the color space for those after it; they must name the
    // same one, in any letter case. Checking alone is enough to set it, even if no import follows.
    if (m_importColorSpaceKnown) {
        if (!Text(colorSpace).IsSameAs(m_importColorSpace, false))
            return IMPORT_COLORSPACE_MISMATCH;
    } else {
        m_importColorSpaceKnown = true;
        m_importColorSpace = Text(colorSpace);
    }
    return IMPORT_OK;
}

int CProfilingController::ReadMeasurementFileInfo(const wxString &path)
{
    // Read once, for the engine and the header alike.
    std::string bytes;
    if (!KVT_IT8File::ReadFileBytes(path.ToStdWstring(), bytes)) {
        // The bytes could not be read, so the object is built from the path alone and the overload
        // below returns its error, if any.
        KVT_IT8File file(path.ToStdWstring(), 0);
        return ReadMeasurementFileInfo(path, file);
    }
    KVT_IT8File file(path.ToStdWstring(), 0, std::move(bytes));
    return ReadMeasurementFileInfo(path, file);
}

int CProfilingController::ReadMeasurementFileInfo(const wxString &path, KVT_IT8File &file)
{
    using F = MeasurementFileInfo;
    // Leaving here adds no record, so m_records can be shorter than m_importFiles and one index
    // does not serve both.
    const int read = file.Read();
    if (read != 0)
        return read;

    MeasurementFileInfo record;
    // The variation of the measurements the file holds (as
    // GetMeasurementVariation of the path, without reading it again).
    CProfileDataSet measured;
    // The method goes in before the evaluation; average and maximum come out of it. If loading or
    // evaluation fails, both variation fields stay empty and the record is still made.
    RurirezuRepeatability repeatability{};
    repeatability.method = GetDeltaEMethod();
    if (measured.LoadFromMeasurements(file) == 0 &&
        measured.EvaluateAccuracy(&repeatability) == 0) {
        record[F::AverageVariation] = VariationText(repeatability.average);
        record[F::MaxVariation] = VariationText(repeatability.maximum);
    }

    // Copies one header value into the record when its getter returns 0. Otherwise the field is
    // left empty, and the code further down treats empty as "not given".
    const auto take = [&](F::Field field, int (KVT_IT8File::*getter)(std::wstring &) const) {
        std::wstring value;
        if ((file.*getter)(value) == 0)
            record[field] = Text(value);
    };
    wxFileName::SplitPath(path, nullptr, &record[F::Name], nullptr);
    record[F::Path] = path;
    take(F::Created, &KVT_IT8File::GetCreated);
    take(F::TrackingId, &KVT_IT8File::GetTrackingId);
    take(F::Instrument, &KVT_IT8File::GetInstrumentation);
    take(F::InstrumentFilter, &KVT_IT8File::GetInstrumentFilter);
    take(F::Layout, &KVT_IT8File::GetLayout);
    // Layout keeps the text from the file and LayoutText holds its translation, so the original
    // value is still there to compare.
    if (!record[F::Layout].empty())
        record[F::LayoutText] = wxGetTranslation(record[F::Layout]);
    take(F::Max2Limit, &KVT_IT8File::GetMax2Limit);
    take(F::Max3Limit, &KVT_IT8File::GetMax3Limit);
    take(F::Max4Limit, &KVT_IT8File::GetMax4Limit);
    // The three limits are taken together: if one is missing, the session's values replace all of
    // them. A file with 200 and 300 but no Max4Limit loses its 200 and 300 as well.
    if (record[F::Max2Limit].empty() || record[F::Max3Limit].empty() ||
        record[F::Max4Limit].empty()) {
        const CMatchSession &session = CMatchSession::Instance();
        const wxString format = _("%d");
        record[F::Max2Limit] = wxString::Format(format, static_cast<int>(session.GetMax2Limit()));
        record[F::Max3Limit] = wxString::Format(format, static_cast<int>(session.GetMax3Limit()));
        record[F::Max4Limit] = wxString::Format(format, static_cast<int>(session.GetMax4Limit()));
    }
    take(F::PrinterName, &KVT_IT8File::GetPrinterName);
    take(F::PrinterModel, &KVT_IT8File::GetPrinterModel);
    take(F::PrinterManufacturer, &KVT_IT8File::GetPrinterManufacturer);
    take(F::PrinterType, &KVT_IT8File::GetPrinterType);
    take(F::MediaType, &KVT_IT8File::GetMediaType);
    take(F::OutputProfileId, &KVT_IT8File::GetOutputProfileId);
    take(F::MeasGoal, &KVT_IT8File::GetMeasGoalDesc);
    take(F::CalibratedPatches, &KVT_IT8File::GetCalibratedPatches);
    take(F::IncludesCalibration, &KVT_IT8File::GetIncldSNLCalib);
    take(F::CalibrationSet, &KVT_IT8File::GetZPCalibrationSet);
    take(F::ServerName, &KVT_IT8File::GetServerName);
    take(F::PatchType, &KVT_IT8File::GetPatchType);
    take(F::ColorSpace, &KVT_IT8File::GetColorSpace);

    // Each file read sets this again, so the session reflects the last one.
    CMatchSession::Instance().SetMeasurementsSpectral(file.IsSpectral());
    // Records are kept in reading order, and the first one later fills the session.
    m_records.push_back(record);
    return 0;
}

// Adds an existing path once and passes over a repeat without a message. The result is true in
// each branch, so ImportMeasurementFile looks in m_importFiles to learn whether the path went in.
bool CProfilingController::AddFile(const wxString &path)
{
    if (wxFileExists(path)) {
        if (m_importFiles.Index(path, true) == wxNOT_FOUND)
            m_importFiles.Add(path);
    } else {
        commonui::ShowMessageBox(_("The selected file does not exist."), wxString(),
                                 kMessageStyle, nullptr);
    }
    return true;
}

// Gives the limit for 2 to 4 inks from one record, between 0 and 100 per ink; other ink counts and
// an index without a record give 0. For 4 inks "320" gives 320, "450" is cut to 400, "-20" gives
// 0, an empty field 400, and "320.5" gives 0 because it is no whole number.
int CProfilingController::GetInkLimit(int inkCount, std::size_t index) const
{
    using F = MeasurementFileInfo;
    if (inkCount < 2 || inkCount > 4 || index >= m_records.size())
        return 0;
    const int maximum = inkCount * 100;
    const F::Field field = inkCount == 2 ? F::Max2Limit : inkCount == 3 ? F::Max3Limit
                                                                      : F::Max4Limit;
    const wxString &text = m_records[index][field];
    if (text.empty())
        return maximum;
    if (!IsWholeNumber(text))
        return 0;
    long long value = 0;
    // The text is known to be a sign and digits, so failure here means it is out of range. The
    // sign tells which end applies.
    if (!text.ToLongLong(&value)) // too many digits for any integer
        return text[0] == '-' ? 0 : maximum;
    // Clamped while still long long, so the narrowing to int cannot lose anything.
    return static_cast<int>(std::clamp<long long>(value, 0, maximum));
}

// ---- The session -----------------------------------------------------------

bool CProfilingController::FillSessionFromMeasurement(wxWindow *parent)
{
    using F = MeasurementFileInfo;
    // The session is described by the first record, so without one there is nothing to fill it
    // from.
    if (m_records.empty())
        return false;
    CMatchSession &session = CMatchSession::Instance();
    const CMatchHelper &helper = CMatchHelper::Instance();
    CProfileDataSet *dataSet = session.GetDataSet();
    if (dataSet == nullptr)
        return false;
    // The files below are loaded one after another into this same set; the reset keeps
    // measurements of an earlier fill out of it.
    dataSet->Reset();
    for (const wxString &path : m_importFiles) {
        // What the import read and parsed; a path listed without import
        // (AddFile) is loaded from its file. Each file must make a usable
        // set on its own: a file that does not, or that cannot be loaded,
        // leaves the session unfilled.
        const auto kept = m_measurements.find(path);
        const int loaded = LoadCheckedMeasurements(
            *dataSet, kept != m_measurements.end() ? kept->second.get() : nullptr, path);
        if (loaded != 0) {
            ReportImportError(parent, loaded, path);
            return false;
        }
    }
    // The files passed one by one; this checks the set they form together. The session's own
    // values are set only after this point.
    if (dataSet->CheckMeasurements() != 0) {
        ReportImportError(parent, IMPORT_UNUSABLE_SET, wxString());
        return false;
    }

    const MeasurementFileInfo r = m_records.front();
    // The code is needed twice, for the session and for the printer record below.
    const int colorSpace = helper.ColorSpaceCode(r[F::ColorSpace]);
    session.SetColorSpace(colorSpace);
    session.SetTrackingId(r[F::TrackingId]);
    session.SetInstrument(helper.InstrumentCode(r[F::Instrument]));
    session.SetInstrumentFilterText(r[F::InstrumentFilter]);

    // The printer name may carry a server in front: "srv/p1" gives the id "p1" here and the server
    // "srv" below. Without a slash the whole name is the id and the server is empty.
    const wxString printerId = r[F::PrinterName].AfterLast('/');
    const int kind = helper.PrinterTypeCode(r[F::PrinterType]);
    // Kind 3 keeps its printer in separate session fields and takes the server from ServerName.
    // The other kinds go into a CPrinterRecord, with the server cut from PrinterName, and store
    // the media type under the printer id.
    if (kind == 3) {
        session.SetPrinterKind(3);
        session.SetZPPrinterManufacturer(r[F::PrinterManufacturer]);
        session.SetZPPrinterModel(r[F::PrinterModel]);
        session.SetZPServerName(r[F::ServerName].BeforeLast('/'));
        session.SetZPServerDevice(r[F::ServerName].AfterLast('/'));
        session.SetZPPrinterName(r[F::PrinterName]);
    } else {
        CPrinterRecord printer;
        printer.SetColorSpaceCode(colorSpace);
        printer.SetColorSpaceName(r[F::ColorSpace]);
        printer.SetManufacturer(r[F::PrinterManufacturer]);
        printer.SetModel(r[F::PrinterModel]);
        printer.SetServerName(r[F::PrinterName].BeforeLast('/'));
        printer.SetPrinterId(printerId);
        printer.SetKind(kind);
        session.SetPrinter(printer);
        session.SetMediaType(printerId, r[F::MediaType]);
    }

    // Index 0 is the same record as `r`, so the limits belong to the file the other values come
    // from.
    session.SetMax2Limit(GetInkLimit(2, 0));
    session.SetMax3Limit(GetInkLimit(3, 0));
    session.SetMax4Limit(GetInkLimit(4, 0));
    // Empty fields are skipped here and below, so what the session already holds stays in place.
    if (!r[F::CalibrationSet].empty())
        session.SetZPCalibrationSet(r[F::CalibrationSet]);
    if (!r[F::OutputProfileId].empty())
        session.SetOutputProfileId(printerId, r[F::OutputProfileId]);
    if (!r[F::MeasGoal].empty())
        session.SetMeasGoalDesc(printerId, r[F::MeasGoal]);

    const wxString yes = _("Yes");
    const wxString no = _("No");
    const wxString &include = r[F::IncludesCalibration];
    // An empty field gives -105, the exact word for no gives 0, and other text gives 1. The
    // session flag below is stricter: it changes only for the exact yes or no.
    dataSet->SetIncludeCalibration(include.empty() ? -105 : include == no ? 0 : 1);
    if (include == yes)
        session.SetIncludeServerCalibration(true);
    else if (include == no)
        session.SetIncludeServerCalibration(false);
    // The meaning is turned round: the file says whether the patches were calibrated, the session
    // whether to print uncalibrated.
    if (r[F::CalibratedPatches] == yes)
        session.SetPrintUncalibrated(false);
    else if (r[F::CalibratedPatches] == no)
        session.SetPrintUncalibrated(true);

    m_referencePath = r[F::Path];
    return true;
}

// ---- Temporary profiles ----------------------------------------------------

bool CProfilingController::CreateTempProfile(wxWindow *parent, wxString &outPath,
                                             std::size_t index)
{
    using F = MeasurementFileInfo;
    if (index >= m_importFiles.size()) {
        ReportImportError(parent, IMPORT_TEMP_PROFILE_FAILED, wxString());
        return false;
    }
    const wxString path = m_importFiles[index];
    const CMatchSession &session = CMatchSession::Instance();

    // A data set of its own: the session's data set keeps its settings. The
    // file is loaded as it is now: a file gone since its import gives no
    // profile.
    CProfileDataSet dataSet;
    const int loaded = dataSet.LoadFromMeasurementFile(path.ToStdWstring());
    if (loaded != 0) {
        ReportImportError(parent, loaded, path);
        return false;
    }
    if (dataSet.CheckMeasurements() != 0) {
        ReportImportError(parent, IMPORT_UNUSABLE_SET, wxString());
        return false;
    }

    // The ink limits of this file's record (record 0 when it has none).
    std::size_t record = 0;
    // Found by path, not by `index`: AddFile can list a file without a record, which shifts the
    // positions of the two lists.
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i][F::Path] == path) {
            record = i;
            break;
        }
    }
    // The arguments run from four inks down to two.
    dataSet.SetMaxInks(GetInkLimit(4, record), GetInkLimit(3, record), GetInkLimit(2, record));
    dataSet.SetAToBGridPoints(11);
    dataSet.SetPerceptualGridPoints(0);
    dataSet.SetColorimetricGridPoints(0);
    dataSet.SetSaturationGridPoints(0);

    bool written = false;
    const wxArrayString descriptions = session.GetServerNamesCalset();
    std::uint8_t *image = nullptr;
    // The descriptions run parallel to m_importFiles. A file without one gets no profile and ends
    // in the common error below. The description has to be set before CreateProfile builds the
    // image.
    if (index < descriptions.size() &&
        dataSet.SetLocalizedDescription(descriptions[index].ToStdWstring()) == 0 &&
        dataSet.CreateProfile(&image) == 0) {
        ICCProfile *profile = CMM_OpenProfileFromMemory(image);
        if (profile != nullptr) {
            const wxString manufacturer = session.GetPrinterManufacturer();
            const wxString model = session.GetPrinterModel();
            const wxString measurement = session.GetMeasurementInfoXml();
            // The major version is in the top byte, so this holds from ICC version 4 on. Those
            // profiles get localized text, older ones the plain description form.
            const bool version4 = CMM_GetVersion(profile) >= 0x04000000u;
            const auto writeText = [&](std::uint32_t tag, const wxString &text) {
                // Held in a variable because the calls below take pointers into it.
                const std::string utf8 = MarkedUtf8(text);
                if (version4) {
                    const char *texts[] = {utf8.c_str()};
                    const char *languages[] = {kLanguage};
                    CMM_SetLocalizedTagText(profile, tag, texts, languages, 1, kUtf8);
                } else {
                    CMM_SetDescTagText(profile, tag, utf8.c_str(), kUtf8);
                }
            };
            // Generic names say nothing about the device and are not written. The model is written
            // only along with a manufacturer.
            if (!manufacturer.empty() && manufacturer != wxT("Generic")) {
                writeText(Sig("dmnd"), manufacturer);
                if (!model.empty() && model != wxT("Generic CMYK") &&
                    model != wxT("Generic RGB") && model != wxT("Generic"))
                    writeText(Sig("dmdd"), model);
            }
            if (!measurement.empty())
                CMM_SetDescTagText(profile, Sig("kvtt"), MarkedUtf8(measurement).c_str(), kUtf8);

            std::uint8_t *serialized = nullptr;
            std::uint32_t size = 0;
            if (CMM_SaveProfileToMemory(profile, &serialized, &size) == 0) {
                // In this process's private temporary folder (0600, gone at
                // the end of the session): the profile carries the
                // measurement information.
                wxString prefix;
                wxFileName::SplitPath(path, nullptr, &prefix, nullptr);
                const wxString folder = CMatchHelper::Instance().GetProgramTempFolder();
                const wxString tempPath =
                    folder.empty() ? wxString()
                                   : wxFileName::CreateTempFileName(folder + prefix + wxT("_temp"));
                if (!tempPath.empty()) {
                    // Set before the write, so a caller may use outPath only when the result is
                    // true.
                    outPath = tempPath;
                    written =
                        CMatchHelper::Instance().WriteBufferToFile(tempPath, serialized, size);
                    if (!written)
                        wxRemoveFile(tempPath); // no partial profile is left behind
                }
                // Needed whether or not the file was written, since the buffer belongs to this
                // function once saving succeeds.
                CMM_FreeMemory(&serialized);
            }
            // The profile was opened from `image`, so it is closed before that memory is released.
            CMM_CloseProfile(&profile);
        }
        dataSet.FreeProfileData(&image);
    }
    // The steps from the description to the file write all report their failure here, with one
    // message.
    if (!written) {
        ReportImportError(parent, IMPORT_TEMP_PROFILE_FAILED, wxString());
        return false;
    }
    return true;
}

// Stops at the first file that fails; CreateTempProfile has already told the user by then. The
// paths added before it stay in `paths`, and their files stay on disk.
bool CProfilingController::CreateTempProfiles(wxWindow *parent, wxArrayString &paths)
{
    for (std::size_t i = 0; i < m_importFiles.size(); ++i) {
        wxString path;
        if (!CreateTempProfile(parent, path, i))
            return false;
        paths.Add(path);
    }
    return true;
}

} // namespace norvane
