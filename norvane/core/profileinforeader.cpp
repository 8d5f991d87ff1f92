/*
 * Turns the header fields and text tags of an ICC profile into display texts. Open obtains the
 * engine handle that the getters share, and FillProfileInfo runs them one after another into a
 * record, so a caller opens once and may then ask in any order. Texts the engine allocates go
 * through TakeEngineText, which releases them; header codes are matched against four-character
 * signatures built by Sig. The last function, CMatchHelper::RoundToInt, is a rounding rule
 * independent of profiles.
 */
#include "norvane/core/profileinforeader.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <wx/datetime.h>
#include <wx/intl.h>

#include "engine/api/cmm.h"
#include "norvane/core/matchhelper.h"

namespace norvane {

namespace {

// Packs the first character into the top byte, so 'CMYK' becomes 0x434D594B, and being constexpr
// the result can serve as a case label. The step through uint8_t keeps a character above 0x7F from
// sign-extending over the other bytes.
constexpr std::uint32_t Sig(char a, char b, char c, char d)
{
    return (std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
           (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d));
}

// The version word has the major number in its top byte, so a plain comparison works: 2.4.0 is
// 0x02400000 and lies below this, 4.2.0 is 0x04200000 and lies above.
constexpr std::uint32_t kVersion4 = 0x04000000;
constexpr std::uint32_t kTagCprt = Sig('c', 'p', 'r', 't');

// Takes an engine text (UTF-8, usually behind a byte-order mark), frees it
// and answers it decoded, with a leading U+FEFF dropped. A text that is not
// UTF-8 gives an empty text.
wxString TakeEngineText(char *text)
{
    if (!text)
        return wxString();
    std::string bytes(text);
    CMM_FreeMemory(&text);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    wxString decoded = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!decoded.empty() && decoded[0] == wxUniChar(0xFEFF))
        decoded.erase(0, 1);
    return decoded;
}

bool IsLanguageCode(const wxString &code)
{
    auto letter = [](wxUniChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (code.length() == 2)
        return letter(code[0]) && letter(code[1]);
    if (code.length() == 5)
        return letter(code[0]) && letter(code[1]) && code[2] == '_' && letter(code[3]) &&
               letter(code[4]);
    return false;
}

} // namespace

wxString InterfaceLanguageCode()
{
    // A three-letter name such as "ast_ES" also ends at the fallback, because its first five
    // characters "ast_E" have no underscore in third place.
    const wxLocale *locale = wxGetLocale();
    if (locale) {
        const wxString name = locale->GetCanonicalName();
        if (IsLanguageCode(name))
            return name;
        // "sr_RS@latin", "zh_CN.UTF-8": the language and country part.
        if (name.length() > 5 && IsLanguageCode(name.Left(5)))
            return name.Left(5);
    }
    return wxS("en_US");
}

// ---- CProfileInfoData ---------------------------------------------------

wxString CProfileInfoData::GetExtraText(int index) const
{
    return (index >= 0 && index < 5) ? m_extra[index] : wxString();
}

void CProfileInfoData::SetExtraText(int index, const wxString &v)
{
    if (index >= 0 && index < 5)
        m_extra[index] = v;
}

// ---- CProfileInfoReader -------------------------------------------------

CProfileInfoReader::CProfileInfoReader(const wxString &path)
{
    Open(path);
}

CProfileInfoReader::~CProfileInfoReader()
{
    Close();
}

bool CProfileInfoReader::Open(const wxString &path)
{
    // Without this a second Open would overwrite the old handle and leak it.
    Close();
    const wxScopedCharBuffer utf8 = path.utf8_str();
    m_profile = CMM_OpenProfileUtf8(utf8.data());
    if (!m_profile)
        m_profile = CMM_OpenProfileUtf8(utf8.data());
    m_fileName = std::make_unique<wxFileName>(path);
    return IsValid();
}

void CProfileInfoReader::Close()
{
    if (m_profile)
        CMM_CloseProfile(&m_profile);
    m_profile = nullptr;
    m_fileName.reset();
}

wxString CProfileInfoReader::GetProfileClassName() const
{
    switch (static_cast<std::uint32_t>(CMM_GetDeviceClass(m_profile))) {
    case Sig('s', 'c', 'n', 'r'):
        return wxS("Input profile");
    case Sig('m', 'n', 't', 'r'):
        return wxS("Display Profile");
    case Sig('p', 'r', 't', 'r'):
        return wxS("Output Profile");
    case Sig('l', 'i', 'n', 'k'):
        return wxS("Device Link Profile");
    case Sig('a', 'b', 's', 't'):
        return wxS("Abstract Profile");
    case Sig('s', 'p', 'a', 'c'):
        return wxS("Profile");
    case Sig('n', 'm', 'c', 'l'):
        return wxS("Named Color");
    default:
        return wxString();
    }
}

wxString CProfileInfoReader::GetColorSpaceName() const
{
    const auto space = static_cast<std::uint32_t>(CMM_GetColorSpace(m_profile));
    switch (space) {
    case Sig('C', 'M', 'Y', 'K'):
        return wxS("CMYK");
    case Sig('R', 'G', 'B', ' '):
        return wxS("RGB");
    case Sig('L', 'a', 'b', ' '):
        return wxS("Lab");
    case Sig('X', 'Y', 'Z', ' '):
        return wxS("XYZ");
    case Sig('n', 'm', 'c', 'l'):
        return wxS("Named");
    default:
        break;
    }
    // '1CLR' ... '9CLR', 'ACLR' ... 'GCLR'
    if ((space & 0x00FFFFFF) == Sig(0, 'C', 'L', 'R')) {
        // For '6CLR' the word is 0x36434C52: the mask leaves 'CLR' and the top byte is '6', which
        // counts as multi-channel. '0CLR' or 'HCLR' passes the mask but not the range and gives an
        // empty text.
        const char first = static_cast<char>(space >> 24);
        if ((first >= '1' && first <= '9') || (first >= 'A' && first <= 'G'))
            return wxS("Multi Channel");
    }
    return wxString();
}

wxString CProfileInfoReader::GetVersionString() const
{
    // The minor and bugfix numbers are the two halves of the second byte: 0x04200000 gives
    // "4.2.0".
    const std::uint32_t v = CMM_GetVersion(m_profile);
    return wxString::Format(wxS("%d.%d.%d"), int(v >> 24), int((v >> 20) & 0xF),
                            int((v >> 16) & 0xF));
}

std::int32_t CProfileInfoReader::GetProfileSize() const
{
    return static_cast<std::int32_t>(CMM_GetProfileSize(m_profile));
}

wxString CProfileInfoReader::GetCreationDate() const
{
    if (!m_profile)
        return wxString();
    // The header fields are tested by hand before a wxDateTime is built from them, because they
    // come from the file and may hold anything; a second of 60 is refused too.
    const CMMDateTime date = CMM_GetCreationDate(m_profile);
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.hour > 23 ||
        date.minute > 59 || date.second > 59 || date.year < 1)
        return wxString();
    const auto month = static_cast<wxDateTime::Month>(date.month - 1);
    // Catches days the month lacks: 29 February passes for 2024 but not for 2023.
    if (date.day > wxDateTime::GetNumberOfDays(month, date.year))
        return wxString();
    const wxDateTime when(static_cast<wxDateTime::wxDateTime_t>(date.day), month, date.year,
                          static_cast<wxDateTime::wxDateTime_t>(date.hour),
                          static_cast<wxDateTime::wxDateTime_t>(date.minute),
                          static_cast<wxDateTime::wxDateTime_t>(date.second));
    if (!when.IsValid())
        return wxString();
    return when.Format(wxS("%c"));
}

wxString CProfileInfoReader::GetPcsName() const
{
    switch (static_cast<std::uint32_t>(CMM_GetPCS(m_profile))) {
    case Sig('L', 'a', 'b', ' '):
        return wxGetTranslation(wxS("Lab"));
    case Sig('X', 'Y', 'Z', ' '):
        return wxGetTranslation(wxS("XYZ"));
    default:
        return wxString();
    }
}

wxString CProfileInfoReader::GetLocalizedDescription() const
{
    if (!m_profile)
        return wxString();
    // The temporary UTF-8 buffer lives until the end of this full expression, so the pointer holds
    // for the duration of the engine call.
    return TakeEngineText(
        CMM_GetDescription(m_profile, InterfaceLanguageCode().utf8_str().data(), "UTF8"));
}

wxString CProfileInfoReader::GetPrivateDescription() const
{
    if (!m_profile)
        return wxString();
    return TakeEngineText(CMM_GetPrivateDescription(m_profile, nullptr, "UTF8"));
}

wxString CProfileInfoReader::GetCprtText() const
{
    if (!m_profile)
        return wxS("NA");
    char *text = CMM_GetCopyright(m_profile, nullptr, nullptr);
    if (!text)
        return wxS("NA");
    // "NA" stands for an absent profile or text only; a text that is present but not valid UTF-8
    // comes back empty.
    return TakeEngineText(text);
}

std::int32_t CProfileInfoReader::GetTotalInkCoverage() const
{
    if (!m_profile)
        return 0;
    int intent = CMM_GetRenderingIntent(m_profile);
    // Absolute colorimetric output goes through the colorimetric table.
    if (intent == 3)
        intent = 1;
    const int coverage = CMM_GetTotalInkCoverage(m_profile, intent);
    // A negative answer counts as no result. Below, multiplying before dividing keeps the
    // fraction: 800 units give 313, where dividing first would give 300.
    if (coverage < 0)
        return 0;
    // 255 engine units are 100 % of one ink.
    return static_cast<std::int32_t>(coverage * 100 / 255);
}

wxString CProfileInfoReader::GetRenderingIntentName() const
{
    switch (CMM_GetRenderingIntent(m_profile)) {
    case 0:
        return wxGetTranslation(wxS("Perpetual"));
    case 1:
        return wxGetTranslation(wxS("Relative Colorimetric"));
    case 2:
        return wxGetTranslation(wxS("Saturation"));
    case 3:
        return wxGetTranslation(wxS("Absolute Colorimetric"));
    default:
        return wxString();
    }
}

wxString CProfileInfoReader::GetTagText(std::uint32_t signature) const
{
    if (!m_profile)
        return wxString();
    const wxString language = InterfaceLanguageCode();
    char *text = nullptr;
    // Only one of the two engine calls is made, chosen by version; GetMeasurementTagText instead
    // tries both.
    if (CMM_GetVersion(m_profile) < kVersion4)
        text = CMM_GetDescTagText(m_profile, signature, language.utf8_str().data(), "UTF8");
    else
        text = CMM_GetLocalizedTagText(m_profile, signature, language.utf8_str().data(), "UTF8");
    return TakeEngineText(text);
}

wxString CProfileInfoReader::GetKvtmTagText() const
{
    return GetTagText(kTagKvtm);
}

wxString CProfileInfoReader::GetDeviceMfgDesc() const
{
    return GetTagText(kTagDmnd);
}

wxString CProfileInfoReader::GetDeviceModelDesc() const
{
    return GetTagText(kTagDmdd);
}

wxString CProfileInfoReader::GetMeasurementTagText() const
{
    if (!m_profile)
        return wxString();
    // Written as a textDescription tag whatever the profile version.
    if (char *text = CMM_GetDescTagText(m_profile, kTagKvtt, nullptr, "UTF8"))
        return TakeEngineText(text);
    // Reached only when the first call gave a null pointer; a text that is present but empty is
    // returned as it is.
    return TakeEngineText(CMM_GetLocalizedTagText(
        m_profile, kTagKvtt, InterfaceLanguageCode().utf8_str().data(), "UTF8"));
}

wxString CProfileInfoReader::GetKvtoFlagText() const
{
    if (static_cast<std::uint32_t>(CMM_GetTagType(m_profile, kTagKvto)) == kTypeKvt1)
        return wxGetTranslation(wxS("Yes"));
    return wxGetTranslation(wxS("No"));
}

// Overwrites the record field by field, except the extra texts, which keep what they held.
void CProfileInfoReader::FillProfileInfo(CProfileInfoData &data) const
{
    data.SetVersion(GetVersionString());
    data.SetColorSpace(GetColorSpaceName());
    data.SetKvtcTagText(GetPrivateDescription());
    data.SetCprtText(GetCprtText());
    data.SetCreationDate(GetCreationDate());
    data.SetPcs(GetPcsName());
    data.SetProfileClass(GetProfileClassName());
    data.SetDescription(GetLocalizedDescription());
    data.SetProfileSize(GetProfileSize());
    data.SetRenderingIntent(GetRenderingIntentName());
    data.SetTotalInkCoverage(GetTotalInkCoverage());
    // A failed Open still leaves a file name, so the record then names the file although nothing
    // could be read from it. After Close this step is skipped and the record keeps its earlier
    // name and folder.
    if (m_fileName) {
        data.SetFileName(m_fileName->GetFullName());
        data.SetFolder(m_fileName->GetPath(wxPATH_GET_VOLUME));
    }
    data.SetKvtmTagText(GetKvtmTagText());
    data.SetDeviceMfgDesc(GetDeviceMfgDesc());
    data.SetDeviceModelDesc(GetDeviceModelDesc());
    data.SetKvtoTagText(GetKvtoFlagText());
    data.SetMeasurementTagText(GetMeasurementTagText());
}

// ---- CMatchHelper::RoundToInt ------------------------------------------

std::int32_t CMatchHelper::RoundToInt(double x)
{
    // Nearest integer, exact halves toward zero; a negative value rounds
    // like its magnitude.
    if (std::isnan(x))
        return 0;
    // The NaN test above cannot be dropped, as fmin would pick the limit over a NaN. The cap keeps
    // the final cast in range: infinities give 2147483647 or -2147483647, and -2147483648 becomes
    // -2147483647.
    const double magnitude = std::fmin(std::fabs(x), 2147483647.0);
    // Narrowing to float widens what counts as a half: 2.5000000001 leaves 0.4999999999, which
    // becomes 0.5f, and the result is 2.
    const float d = static_cast<float>(std::ceil(magnitude) - magnitude);
    // 2.6 leaves 0.4 and gives trunc(3.1) = 3; 2.5 leaves 0.5 and gives 2, so -2.5 gives -2; a
    // whole 3.0 leaves 0 and gives trunc(3.5) = 3.
    const double rounded = d < 0.5f ? std::trunc(magnitude + 0.5) : std::trunc(magnitude);
    return static_cast<std::int32_t>(x < 0 ? -rounded : rounded);
}

} // namespace norvane
