/*
 * Edits one profile's settings in a local record and hands them to a colour engine session only
 * when the engine has to calculate. The field setters check a value and change m_settings or a
 * text member, so an edit reaches the session only when ComputeBlackCurve or CreateProfile passes
 * the record on, and the engine may then adjust that record in place. Measurements go straight
 * into the session, while the header values of their file pass through the same setters.
 * LoadFromProfile replaces the whole record. CreateProfile needs measurements and a description
 * beforehand; Reset drops both.
 */
#include "colour-math/app/profiledataset.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <vector>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/widetext.h"

namespace
{

// Reset puts this back as the organization, so a text given to SetOrganization lasts only until
// the next Reset.
const wchar_t kOrganization[] = L"KVT";
const wchar_t kDefaultLocale[] = L"en_US";
// U+FEFF in UTF-8; CreateProfile puts it in front of the description text.
const char kByteOrderMarkUtf8[] = "\xEF\xBB\xBF";
// The value a field of an uninitialised record would hold; never taken.
const int kUninitialisedMapping = -858993460;

// The wide text of UTF-8 bytes; bytes that are not well-formed UTF-8 are
// taken one character each.
std::wstring Wide(const std::string &utf8)
{
    std::wstring out;
    if (widetext::FromUtf8(utf8, out))
        return out;
    // Drops whatever the failed conversion may have left, so that the bytes are not appended to
    // half a text.
    out.clear();
    // The loop variable is unsigned so that a byte such as 0xE9 becomes character 0xE9; a signed
    // char would turn negative and widen to a wrong value.
    for (unsigned char c : utf8)
        out.push_back(static_cast<wchar_t>(c));
    return out;
}

// Asks whether the value is inside, not whether it is outside: "value < low || value > high" is
// also false for NaN and would let it through.
bool InRange(double value, double low, double high)
{
    return value >= low && value <= high; // false for NaN
}

// The canonical name (language_COUNTRY) of the locale the program's
// messages are shown in, or en_US when none is set.
std::wstring ApplicationLocale()
{
    // With a null locale setlocale only answers the current setting and changes nothing. A program
    // that has never set a locale runs in "C", which ends as en_US below.
    const char *name = std::setlocale(LC_MESSAGES, nullptr);
    std::string text = name != nullptr ? name : "";
    // Cuts the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE". The cut has to come
    // before the comparison, so that "C.UTF-8" is recognised as "C".
    const std::size_t cut = text.find_first_of(".@");
    if (cut != std::string::npos)
        text.resize(cut);
    if (text.empty() || text == "C" || text == "POSIX")
        return kDefaultLocale;
    return Wide(text);
}

// The name of the effective user, or an empty text when the system has no entry for it or the
// lookup fails. Reset passes the result to SetUserName, which refuses an empty text and so keeps
// the earlier name.
std::wstring LoginName()
{
    // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr)
        return std::wstring();
    // pw_name points into the local buffer, so the text has to be copied out before the function
    // returns.
    return Wide(found->pw_name);
}

// A text field of the settings record read as UTF-8, up to its NUL or its
// end.
std::wstring FieldText(const char *field, std::size_t size)
{
    // strnlen stops at the end of the field, so a field filled to its last byte without a NUL is
    // not read beyond its end.
    return Wide(std::string(field, strnlen(field, size)));
}

// UTF-8 cut to at most `limit` bytes without splitting a character.
std::string CutUtf8(const std::string &text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would split a character, so it moves back to that character's lead byte. With a limit of
    // 99 and a two-byte character at bytes 98 and 99, byte 99 is a continuation byte, end becomes
    // 98 and the whole character is left out. Reading text[limit] is within bounds because the
    // text is longer than the limit here.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Removes white space at both ends; a text of nothing but white space becomes empty, which both
// number parsers below treat as no number.
std::wstring Trim(const std::wstring &text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A whole text of decimal digits that fits 32 bits.
bool ParseSerialNumber(const std::wstring &text, std::uint32_t &number)
{
    const std::wstring digits = Trim(text);
    // Ten digits are enough for 4294967295, the largest 32-bit value, and keep the sum below far
    // from overflowing 64 bits. Leading zeros count towards the ten.
    if (digits.empty() || digits.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    // Ten digits can still be too many: 4294967296 passes the length check and is refused here.
    // The caller's number is written only on success.
    if (value > UINT32_MAX)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

// A number written with a decimal point, whatever the locale; 0 for an
// empty or unreadable text.
double ParseNumber(const std::wstring &text)
{
    // from_chars does not skip leading white space, hence the trim.
    const std::string narrow = widetext::ToUtf8(Trim(text));
    double value = 0;
    const char *end = narrow.data() + narrow.size();
    const auto [ptr, ec] = std::from_chars(narrow.data(), end, value);
    // The whole text must be a number: "300%" leaves ptr before the end and gives 0, not 300. The
    // isfinite test is needed because from_chars also accepts "inf" and "nan". For an ink sum the
    // 0 works as a refusal, since it lies below the 100 that SetMaxInks demands.
    if (ec != std::errc() || ptr != end || !std::isfinite(value))
        return 0;
    return value;
}

// Compares character by character and needs both texts to end together, so neither "n" nor "none"
// equals "no".
bool EqualsNoCase(const std::wstring &text, const wchar_t *word)
{
    std::size_t i = 0;
    for (; i < text.size() && word[i] != L'\0'; ++i) {
        if (std::towlower(text[i]) != std::towlower(word[i]))
            return false;
    }
    return i == text.size() && word[i] == L'\0';
}

} // namespace

// Returns from the method that uses it, so it fits only methods with an int result. The session is
// null when the engine could not create one in Reset; a later Reset tries again. The do-while
// makes the macro a single statement that takes a semicolon.
#define REQUIRE_SESSION()                                                                          \
    do {                                                                                           \
        if (m_session == nullptr)                                                                  \
            return -13;                                                                            \
    } while (0)

// The locale is read once, here; Reset leaves it alone, so a later change of the program's locale
// does not reach this data set.
CProfileDataSet::CProfileDataSet() : m_locale(ApplicationLocale())
{
    Reset();
}

CProfileDataSet::~CProfileDataSet()
{
    if (m_session != nullptr)
        PROF_DestroySession(&m_session);
}

void CProfileDataSet::Reset()
{
    if (m_session != nullptr)
        PROF_DestroySession(&m_session);
    // The record is emptied before the new session is asked for, so that no old settings remain if
    // the engine gives none.
    m_settings = RurirezuSettings{};
    m_session = PROF_CreateSession();
    if (m_session != nullptr) {
        // Must precede any call with a path, because the load methods hand the engine their paths
        // in UTF-8.
        PROF_SetUtf8Paths(m_session, 1);
        PROF_GetSettings(m_session, &m_settings);
    }
    std::memset(m_serialCode, 0, sizeof m_serialCode);
    m_trackingId.clear();
    m_description.clear();
    m_jobReference.clear();
    // These two go through the setters and therefore need the new session: without one they answer
    // -13 and the earlier texts stay.
    SetUserName(LoginName());
    SetOrganization(kOrganization);
}

int CProfileDataSet::GetSettings(RurirezuSettings *settings) const
{
    REQUIRE_SESSION();
    if (settings == nullptr)
        return -2;
    *settings = m_settings;
    return 0;
}

int CProfileDataSet::SetSettings(const RurirezuSettings *settings)
{
    REQUIRE_SESSION();
    if (settings == nullptr)
        return -2;
    const RurirezuSettings r = *settings; // the caller may pass our own record
    SetBlackInkLimit(r.blackInkLimit);
    SetBlackGeneration(r.blackGeneration);
    SetGamutFactor(r.gamutFactor);
    SetBlackBeta(r.blackBeta);
    SetBlackGamma(r.blackGamma);
    SetBlackPhi(r.blackPhi);
    SetCMLimit(r.cmLimit);
    SetGcrTrMode(r.gcrTonerReduction);
    SetGcrTrSettings(r.gcrTonerReductionParams);
    SetDarkBlack(r.darkBlackMethod, r.darkBlackFactor);
    SetAToBGridPoints(r.aToBGridPoints);
    SetPerceptualGridPoints(r.perceptualGridPoints);
    SetColorimetricGridPoints(r.colorimetricGridPoints);
    SetSaturationGridPoints(r.saturationGridPoints);
    SetStretchRatio(r.stretchRatio);
    // The three sums stand or fall together: one of them out of range leaves all three as they
    // were.
    SetMaxInks(r.maxInk4, r.maxInk3, r.maxInk2);
    SetTotalInkLimit(r.totalInkLimit);
    SetBacksideSmoothing(r.backsideSmoothing);
    // Brings any non-zero value to 1, because the setter itself stores whatever integer it gets.
    SetIncludeCalibration(r.includeCalibration != 0 ? 1 : 0);
    SetPerceptualMethod(r.perceptualMethod);
    SetPerceptualBrightness(r.perceptualBrightness);
    SetPerceptualShadowDetail(r.perceptualShadowDetail);
    SetColorimetricMethod(r.colorimetricMethod);
    SetColorimetricGamutMapping(r.colorimetricGamutMapping);
    SetSaturationMethod(r.saturationMethod);
    SetSaturationDeviceHues(r.saturationDeviceHues);
    SetSaturationBlueCorrection(r.saturationBlueCorrection);
    SetSaturationBrightness(r.saturationBrightness);
    SetSaturationShadowDetail(r.saturationShadowDetail);
    SetSaturationContrast(r.saturationContrast);
    SetSaturationChroma(r.saturationChroma);
    // An id too long for the record leaves its field empty, and SetTrackingId refuses an empty
    // text. Handing back a record obtained from GetSettings therefore does not erase the long id
    // held in m_trackingId.
    SetTrackingId(FieldText(r.trackingId, sizeof r.trackingId));
    SetProfileVersion(r.profileVersion);
    SetEngineOption(r.multiThreaded);
    SetVersion2Mode(r.version2Mode);
    SetIlluminant(r.illuminant[0], r.illuminant[1], r.illuminant[2]);
    SetIlluminantDescription(FieldText(r.illuminantDescription, sizeof r.illuminantDescription));
    SetOptimized(r.optimized);
    return 0;
}

// Setters of one field: a double with a range, a double taking any number,
// an integer with a range, an integer taking any value; and the getter.
#define DOUBLE_RANGE_SETTER(Name, field, low, high)                                                \
    int CProfileDataSet::Set##Name(double value)                                                   \
    {                                                                                              \
        REQUIRE_SESSION();                                                                         \
        if (!InRange(value, low, high))                                                            \
            return -2;                                                                             \
        m_settings.field = value;                                                                  \
        return 0;                                                                                  \
    }
// Refuses only NaN, which compares unequal even to itself and would spoil later calculations;
// there are no bounds, so negative values are stored too.
#define DOUBLE_SETTER(Name, field)                                                                 \
    int CProfileDataSet::Set##Name(double value)                                                   \
    {                                                                                              \
        REQUIRE_SESSION();                                                                         \
        if (std::isnan(value))                                                                     \
            return -2;                                                                             \
        m_settings.field = value;                                                                  \
        return 0;                                                                                  \
    }
#define INT_RANGE_SETTER(Name, field, low, high)                                                   \
    int CProfileDataSet::Set##Name(int value)                                                      \
    {                                                                                              \
        REQUIRE_SESSION();                                                                         \
        if (value < (low) || value > (high))                                                       \
            return -2;                                                                             \
        m_settings.field = value;                                                                  \
        return 0;                                                                                  \
    }
#define INT_SETTER(Name, field)                                                                    \
    int CProfileDataSet::Set##Name(int value)                                                      \
    {                                                                                              \
        REQUIRE_SESSION();                                                                         \
        m_settings.field = value;                                                                  \
        return 0;                                                                                  \
    }
// Without a session the caller's variable is left untouched, so the result code has to be looked
// at before the value.
#define GETTER(Name, Type, field)                                                                  \
    int CProfileDataSet::Get##Name(Type &value) const                                              \
    {                                                                                              \
        REQUIRE_SESSION();                                                                         \
        value = m_settings.field;                                                                  \
        return 0;                                                                                  \
    }

// The public name and the record's field can differ: EngineOption is stored in multiThreaded,
// GcrTrMode in gcrTonerReduction. Both bounds belong to the range: SetTotalInkLimit(100) is
// stored, while SetTotalInkLimit(99.9) answers -2 and keeps the old limit. Setters that check
// several values together or refuse one special value are written out further down.
DOUBLE_RANGE_SETTER(BlackInkLimit, blackInkLimit, 0.0, 100.0)
GETTER(BlackInkLimit, double, blackInkLimit)
DOUBLE_RANGE_SETTER(BlackGeneration, blackGeneration, 0.0, 100.0)
GETTER(BlackGeneration, double, blackGeneration)
DOUBLE_RANGE_SETTER(GamutFactor, gamutFactor, 0.0, 1.0)
GETTER(GamutFactor, double, gamutFactor)
DOUBLE_RANGE_SETTER(BlackBeta, blackBeta, 0.0, 1.0)
GETTER(BlackBeta, double, blackBeta)
DOUBLE_SETTER(BlackGamma, blackGamma)
GETTER(BlackGamma, double, blackGamma)
DOUBLE_RANGE_SETTER(BlackPhi, blackPhi, 0.0, 1.0)
GETTER(BlackPhi, double, blackPhi)
DOUBLE_RANGE_SETTER(CMLimit, cmLimit, 0.0, 200.0)
GETTER(CMLimit, double, cmLimit)
INT_SETTER(GcrTrMode, gcrTonerReduction)
GETTER(GcrTrMode, int, gcrTonerReduction)
DOUBLE_RANGE_SETTER(TotalInkLimit, totalInkLimit, 100.0, 400.0)
GETTER(TotalInkLimit, double, totalInkLimit)
INT_SETTER(AToBGridPoints, aToBGridPoints)
INT_SETTER(PerceptualGridPoints, perceptualGridPoints)
INT_SETTER(ColorimetricGridPoints, colorimetricGridPoints)
INT_SETTER(SaturationGridPoints, saturationGridPoints)
DOUBLE_SETTER(StretchRatio, stretchRatio)
GETTER(StretchRatio, double, stretchRatio)
DOUBLE_SETTER(BacksideSmoothing, backsideSmoothing)
GETTER(BacksideSmoothing, double, backsideSmoothing)
INT_SETTER(IncludeCalibration, includeCalibration)
INT_RANGE_SETTER(PerceptualMethod, perceptualMethod, 0, 3)
GETTER(PerceptualMethod, int, perceptualMethod)
DOUBLE_SETTER(PerceptualBrightness, perceptualBrightness)
GETTER(PerceptualBrightness, double, perceptualBrightness)
DOUBLE_SETTER(PerceptualShadowDetail, perceptualShadowDetail)
GETTER(PerceptualShadowDetail, double, perceptualShadowDetail)
DOUBLE_SETTER(PerceptualContrast, perceptualContrast)
GETTER(PerceptualContrast, double, perceptualContrast)
DOUBLE_SETTER(PerceptualChroma, perceptualChroma)
GETTER(PerceptualChroma, double, perceptualChroma)
INT_RANGE_SETTER(ColorimetricMethod, colorimetricMethod, 0, 2)
GETTER(ColorimetricMethod, int, colorimetricMethod)
GETTER(ColorimetricGamutMapping, int, colorimetricGamutMapping)
INT_RANGE_SETTER(SaturationMethod, saturationMethod, 0, 2)
GETTER(SaturationMethod, int, saturationMethod)
INT_SETTER(SaturationDeviceHues, saturationDeviceHues)
GETTER(SaturationDeviceHues, int, saturationDeviceHues)
DOUBLE_RANGE_SETTER(SaturationBlueCorrection, saturationBlueCorrection, 0.0, 3.0)
GETTER(SaturationBlueCorrection, double, saturationBlueCorrection)
DOUBLE_SETTER(SaturationBrightness, saturationBrightness)
GETTER(SaturationBrightness, double, saturationBrightness)
DOUBLE_SETTER(SaturationShadowDetail, saturationShadowDetail)
GETTER(SaturationShadowDetail, double, saturationShadowDetail)
DOUBLE_SETTER(SaturationContrast, saturationContrast)
GETTER(SaturationContrast, double, saturationContrast)
DOUBLE_SETTER(SaturationChroma, saturationChroma)
GETTER(SaturationChroma, double, saturationChroma)
INT_RANGE_SETTER(ProfileVersion, profileVersion, 2, 4)
INT_SETTER(EngineOption, multiThreaded)
GETTER(EngineOption, int, multiThreaded)
INT_SETTER(Version2Mode, version2Mode)
GETTER(Version2Mode, int, version2Mode)
INT_RANGE_SETTER(Optimized, optimized, 0, 1)
GETTER(Optimized, int, optimized)

int CProfileDataSet::SetGcrTrSettings(const double values[4])
{
    REQUIRE_SESSION();
    if (values == nullptr)
        return -2;
    // All four are checked before any is copied, so a NaN in the last one does not leave a
    // half-changed set.
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(values[i]))
            return -2;
    }
    std::memcpy(m_settings.gcrTonerReductionParams, values,
                sizeof m_settings.gcrTonerReductionParams);
    return 0;
}

int CProfileDataSet::GetGcrTrSettings(double values[4]) const
{
    REQUIRE_SESSION();
    if (values == nullptr)
        return -2;
    std::memcpy(values, m_settings.gcrTonerReductionParams,
                sizeof m_settings.gcrTonerReductionParams);
    return 0;
}

int CProfileDataSet::SetDarkBlack(int method, double factorPercent)
{
    REQUIRE_SESSION();
    // The factor matters for method 1 alone, so NaN is refused only there. (1, 40) stores method 1
    // with 40; (2, 40) stores method 2 with 0.
    if (method == 1 && std::isnan(factorPercent))
        return -2;
    m_settings.darkBlackMethod = method;
    m_settings.darkBlackFactor = method == 1 ? factorPercent : 0.0;
    return 0;
}

int CProfileDataSet::GetDarkBlack(int &method, double &factorPercent) const
{
    REQUIRE_SESSION();
    method = m_settings.darkBlackMethod;
    // The rule of the setter is applied again because the record can also be filled by the engine,
    // in Reset and LoadFromProfile, without passing through SetDarkBlack.
    factorPercent = method == 1 ? m_settings.darkBlackFactor : 0.0;
    return 0;
}

int CProfileDataSet::SetMaxInks(double max4, double max3, double max2)
{
    REQUIRE_SESSION();
    // A sum that TakeHeaderValues did not find arrives as 0 and fails here. With 320, 240 and 0
    // the answer is -2 and the three earlier sums remain.
    if (!InRange(max4, 100.0, 400.0) || !InRange(max3, 100.0, 300.0) ||
        !InRange(max2, 100.0, 300.0))
        return -2;
    m_settings.maxInk4 = max4;
    m_settings.maxInk3 = max3;
    m_settings.maxInk2 = max2;
    return 0;
}

int CProfileDataSet::GetMaxInks(double &max4, double &max3, double &max2) const
{
    REQUIRE_SESSION();
    max4 = m_settings.maxInk4;
    max3 = m_settings.maxInk3;
    max2 = m_settings.maxInk2;
    return 0;
}

int CProfileDataSet::SetColorimetricGamutMapping(int mapping)
{
    REQUIRE_SESSION();
    if (mapping == kUninitialisedMapping)
        return -2;
    m_settings.colorimetricGamutMapping = mapping;
    return 0;
}

int CProfileDataSet::SetSerialCode(const std::wstring &code)
{
    REQUIRE_SESSION();
    if (code.empty())
        return -2;
    std::memset(m_serialCode, 0, sizeof m_serialCode);
    // Characters from the ninth on are ignored. A code of eight or more characters fills the
    // array, so m_serialCode has no closing NUL and must not be read as a C string.
    for (std::size_t i = 0; i < sizeof m_serialCode && i < code.size(); ++i)
        m_serialCode[i] = static_cast<char>(static_cast<std::uint32_t>(code[i]) & 0xFFu);
    return 0;
}

int CProfileDataSet::SetSerialNumber(std::uint32_t number)
{
    REQUIRE_SESSION();
    m_serialNumber = number;
    return 0;
}

int CProfileDataSet::GetSerialNumber(std::uint32_t &number) const
{
    REQUIRE_SESSION();
    number = m_serialNumber;
    return 0;
}

int CProfileDataSet::SetTrackingId(const std::wstring &id)
{
    REQUIRE_SESSION();
    if (id.empty())
        return -2;
    m_trackingId = id;
    // A cut id could read as another valid id: one that does not fit the
    // record's field leaves it empty.
    const std::string utf8 = widetext::ToUtf8(id);
    std::memset(m_settings.trackingId, 0, sizeof m_settings.trackingId);
    // The length counts UTF-8 bytes, not characters. It must be smaller than the field, so that at
    // least one zero byte from the memset remains as the end.
    if (utf8.size() < sizeof m_settings.trackingId)
        std::memcpy(m_settings.trackingId, utf8.data(), utf8.size());
    return 0;
}

int CProfileDataSet::GetTrackingId(std::wstring &id) const
{
    REQUIRE_SESSION();
    if (m_trackingId.empty())
        return -14;
    id = m_trackingId;
    return 0;
}

int CProfileDataSet::SetIlluminant(double x, double y, double z)
{
    REQUIRE_SESSION();
    if (std::isnan(x) || std::isnan(y) || std::isnan(z))
        return -2;
    m_settings.illuminant[0] = x;
    m_settings.illuminant[1] = y;
    m_settings.illuminant[2] = z;
    return 0;
}

int CProfileDataSet::SetIlluminantDescription(const std::wstring &text)
{
    REQUIRE_SESSION();
    if (text.empty())
        return -2;
    // One byte less than the field is allowed, so the memset below always leaves a closing NUL.
    const std::string utf8 =
        CutUtf8(widetext::ToUtf8(text), sizeof m_settings.illuminantDescription - 1);
    std::memset(m_settings.illuminantDescription, 0, sizeof m_settings.illuminantDescription);
    std::memcpy(m_settings.illuminantDescription, utf8.data(), utf8.size());
    return 0;
}

// Works without a session, unlike the setters of the record. The flag is not part of the record
// and does not influence what SetBlackPhi stores or what the engine is given.
int CProfileDataSet::SetBlackPhiEnabled(bool enabled)
{
    m_blackPhiEnabled = enabled;
    return 0;
}

// CreateProfile writes this name into the profile as its first text and the organization as its
// second.
int CProfileDataSet::SetUserName(const std::wstring &name)
{
    REQUIRE_SESSION();
    if (name.empty())
        return -2;
    m_userName = name;
    return 0;
}

int CProfileDataSet::SetOrganization(const std::wstring &organization)
{
    REQUIRE_SESSION();
    if (organization.empty())
        return -2;
    m_organization = organization;
    return 0;
}

int CProfileDataSet::GetOrganization(std::wstring &organization) const
{
    REQUIRE_SESSION();
    organization = m_organization;
    return 0;
}

int CProfileDataSet::SetLocalizedDescription(const std::wstring &description)
{
    REQUIRE_SESSION();
    if (description.empty())
        return -2;
    m_description = description;
    return 0;
}

int CProfileDataSet::SetJobReference(const std::wstring &reference)
{
    REQUIRE_SESSION();
    if (reference.empty())
        return -2;
    m_jobReference = reference;
    return 0;
}

// On success the profile's settings replace the whole record, so edits made before the call are
// lost; make them afterwards. If the engine refuses the profile, the method returns before the
// record is touched.
int CProfileDataSet::LoadFromProfile(const std::wstring &path)
{
    REQUIRE_SESSION();
    if (path.empty())
        return -2;
    const int rc = PROF_LoadReferenceProfile(m_session, widetext::ToUtf8(path).c_str());
    if (rc != 0)
        return rc;
    PROF_GetSettings(m_session, &m_settings);
    // Assigned directly and not through SetTrackingId, which would refuse an empty id and leave
    // that of an earlier profile or measurement. After a profile without an id, GetTrackingId
    // answers -14.
    m_trackingId = FieldText(m_settings.trackingId, sizeof m_settings.trackingId);
    return 0;
}

int CProfileDataSet::LoadFromMeasurementFile(const std::wstring &path)
{
    REQUIRE_SESSION();
    if (path.empty())
        return -2;
    // The file is read once; its bytes are parsed once, in the file's own
    // engine session, and the measurements copied from there.
    std::string bytes;
    // When the bytes cannot be read here, the engine gets the path all the same, so that the
    // caller receives the engine's own result code.
    if (!KVT_IT8File::ReadFileBytes(path, bytes))
        return PROF_AddMeasurementFile(m_session, widetext::ToUtf8(path).c_str());
    KVT_IT8File file(path, 0, std::move(bytes));
    if (file.OpenInEngine() != 0) {
        // Not usable on its own (not CGATS, or no data format): the engine
        // gives its own answer for this session, and no header is taken.
        return PROF_AddMeasurementFile(m_session, widetext::ToUtf8(path).c_str());
    }
    // Has to come before LoadFromMeasurements, which takes the header values from what was read
    // here.
    file.ReadHeader();
    return LoadFromMeasurements(file);
}

int CProfileDataSet::LoadFromMeasurements(const KVT_IT8File &file)
{
    REQUIRE_SESSION();
    if (file.Measurements() == nullptr)
        return -3;
    const int rc = PROF_AddMeasurementsOf(m_session, file.Measurements());
    // The header values are taken even when the engine refused the measurements; rc still reports
    // that refusal.
    TakeHeaderValues(file);
    return rc;
}

// Each value found goes through its setter, whose answer is ignored: an unusable value leaves the
// present setting as it is, and so does a missing one. When several files are loaded one after
// another, the last usable value wins.
void CProfileDataSet::TakeHeaderValues(const KVT_IT8File &file)
{
    std::wstring value;
    std::uint32_t serialNumber = 0;
    if (file.GetInstrumentationSN(value) == 0 && ParseSerialNumber(value, serialNumber))
        SetSerialNumber(serialNumber);
    if (file.GetTrackingId(value) == 0)
        SetTrackingId(value);
    // The three-ink and two-ink sums are looked at only when the four-ink sum is there. The
    // variable value is used again for each field, so each text is turned into a number before the
    // next one is fetched.
    if (file.GetMax4Limit(value) == 0) {
        const double max4 = ParseNumber(value);
        double max3 = 0;
        double max2 = 0;
        if (file.GetMax3Limit(value) == 0)
            max3 = ParseNumber(value);
        if (file.GetMax2Limit(value) == 0)
            max2 = ParseNumber(value);
        SetMaxInks(max4, max3, max2);
    }
    // Only the word "no", in capitals or not, switches the flag off; any other text counts as
    // included.
    if (file.GetIncldSNLCalib(value) == 0)
        SetIncludeCalibration(EqualsNoCase(value, L"no") ? 0 : 1);
}

int CProfileDataSet::ComputeBlackCurve(int count, float *values)
{
    REQUIRE_SESSION();
    if (count <= 0 || values == nullptr)
        return -2;
    // The session knows nothing of edits made since the last handover, so without this call the
    // curve would belong to older settings. Any engine code is reported as -1 here, whereas
    // CreateProfile passes it on.
    if (PROF_SetSettings(m_session, &m_settings) != 0)
        return -1;
    return PROF_GetBlackCurve(m_session, count, values);
}

// The callback belongs to the present session. Reset replaces that session, so the callback has to
// be set again afterwards.
int CProfileDataSet::SetProgressCallback(RurirezuProgressCallback callback, void *userData)
{
    REQUIRE_SESSION();
    return PROF_SetBuildParameters(m_session, callback, userData);
}

int CProfileDataSet::CheckMeasurements(int *steps)
{
    REQUIRE_SESSION();
    std::int32_t count = 0;
    // Whatever the engine's reason, the answer is -11, and *steps is written only on success.
    if (PROF_GetMaxStepCount(m_session, &count) != 0)
        return -11;
    if (steps != nullptr)
        *steps = count;
    return 0;
}

int CProfileDataSet::CheckMeasurementsOf(const KVT_IT8File &file)
{
    if (file.Measurements() == nullptr)
        return -3;
    // A session of its own keeps the measurements of any data set out of the check. Every path
    // after its creation runs down to the single PROF_DestroySession call below.
    RurirezuSession *alone = PROF_CreateSession();
    if (alone == nullptr)
        return -11;
    int rc = PROF_AddMeasurementsOf(alone, file.Measurements());
    std::int32_t count = 0;
    if (rc == 0 && PROF_GetMaxStepCount(alone, &count) != 0)
        rc = -11;
    PROF_DestroySession(&alone);
    return rc;
}

int CProfileDataSet::CreateProfile(std::uint8_t **buffer)
{
    REQUIRE_SESSION();
    if (buffer == nullptr)
        return -2;
    // The old buffer is released before anything is checked, so the earlier profile is gone even
    // when the call then answers -11 or -12. *buffer must be null or hold a profile from an
    // earlier call; an uninitialised pointer would be freed.
    if (*buffer != nullptr)
        FreeProfileData(buffer);
    if (CheckMeasurements() != 0)
        return -11;
    if (m_description.empty())
        return -12;

    const std::string description = kByteOrderMarkUtf8 + widetext::ToUtf8(m_description);
    // From here on each step runs only if the one before succeeded, and the first engine code
    // other than 0 is the result. Texts and settings must be in the session before
    // PROF_CreateProfileToMemory builds from them.
    int rc = PROF_SetDescriptionEx(m_session, description.c_str(),
                                   widetext::ToUtf8(m_locale).c_str(), "UTF8");
    if (rc == 0)
        rc = PROF_SetText1(m_session, widetext::ToUtf8(m_userName).c_str());
    if (rc == 0)
        rc = PROF_SetText2(m_session, widetext::ToUtf8(m_organization).c_str());
    if (rc == 0)
        rc = PROF_SetSettings(m_session, &m_settings);
    if (rc == 0)
        rc = PROF_CreateProfileToMemory(m_session, buffer);
    // Releases what a failed build may have left, so that the caller does not take it for a
    // profile.
    if (rc != 0 && *buffer != nullptr)
        PROF_FreeProfileBuffer(buffer);
    return rc;
}

// Needs no session, so a profile can still be released after a Reset that failed to create one.
int CProfileDataSet::FreeProfileData(std::uint8_t **buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return -2;
    return PROF_FreeProfileBuffer(buffer);
}

// Works on the measurements the session holds at the moment, so they have to be loaded first;
// after a Reset there are none.
int CProfileDataSet::EvaluateAccuracy(RurirezuRepeatability *record)
{
    REQUIRE_SESSION();
    return PROF_CheckMeasurementRepeatability(m_session, record);
}

#undef GETTER
#undef INT_SETTER
#undef INT_RANGE_SETTER
#undef DOUBLE_SETTER
#undef DOUBLE_RANGE_SETTER
#undef REQUIRE_SESSION
