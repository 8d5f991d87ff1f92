// Display texts of an ICC profile: CProfileInfoReader holds one engine
// profile handle for the time of one look at a profile file and answers its
// class, colour space, version, dates, descriptions, rendering intent, size,
// total ink coverage, device texts and the maker's private tags as texts.
// CProfileInfoReader::FillProfileInfo copies them all into a
// CProfileInfoData record for the profile information views.
//
// A reader whose file did not open holds no handle; its operations then
// answer empty texts, "0.0.0" as version, 0 as size and ink coverage, "NA"
// as copyright and the translated "No" as calibration flag.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/filename.h>
#include <wx/string.h>

#include "engine/icc/icc.h"

namespace norvane {

// Private tag signatures of the profiles this suite makes.
inline constexpr std::uint32_t kTagKvtc = 0x6B767463; // 'kvtc' private description
inline constexpr std::uint32_t kTagKvtm = 0x6B76746D; // 'kvtm' media type
inline constexpr std::uint32_t kTagKvto = 0x6B76746F; // 'kvto' calibration goal record
inline constexpr std::uint32_t kTagKvtt = 0x6B767474; // 'kvtt' measurement header (XML)
inline constexpr std::uint32_t kTypeKvt1 = 0x6B767431; // 'kvt1' type of 'kvto'
inline constexpr std::uint32_t kTagDmnd = 0x646D6E64; // 'dmnd' device manufacturer
inline constexpr std::uint32_t kTagDmdd = 0x646D6464; // 'dmdd' device model

// The texts of one profile as the information views show them.
class CProfileInfoData
{
public:
    CProfileInfoData() = default;

    wxString GetVersion() const { return m_version; }
    void SetVersion(const wxString &v) { m_version = v; }
    wxString GetColorSpace() const { return m_colorSpace; }
    void SetColorSpace(const wxString &v) { m_colorSpace = v; }
    wxString GetProfileClass() const { return m_profileClass; }
    void SetProfileClass(const wxString &v) { m_profileClass = v; }
    wxString GetCreationDate() const { return m_creationDate; }
    void SetCreationDate(const wxString &v) { m_creationDate = v; }
    wxString GetPcs() const { return m_pcs; }
    void SetPcs(const wxString &v) { m_pcs = v; }
    wxString GetDescription() const { return m_description; }
    void SetDescription(const wxString &v) { m_description = v; }
    wxString GetKvtcTagText() const { return m_kvtcText; }
    void SetKvtcTagText(const wxString &v) { m_kvtcText = v; }
    wxString GetCprtText() const { return m_cprtText; }
    void SetCprtText(const wxString &v) { m_cprtText = v; }
    wxString GetFileName() const { return m_fileName; }
    void SetFileName(const wxString &v) { m_fileName = v; }
    wxString GetRenderingIntent() const { return m_renderingIntent; }
    void SetRenderingIntent(const wxString &v) { m_renderingIntent = v; }
    wxString GetFolder() const { return m_folder; }
    void SetFolder(const wxString &v) { m_folder = v; }
    std::int32_t GetProfileSize() const { return m_profileSize; }
    void SetProfileSize(std::int32_t v) { m_profileSize = v; }
    std::int32_t GetTotalInkCoverage() const { return m_totalInkCoverage; }
    void SetTotalInkCoverage(std::int32_t v) { m_totalInkCoverage = v; }
    // Five texts the reader leaves empty (index 0..4); an index outside
    // gives an empty text and is not stored.
    wxString GetExtraText(int index) const;
    void SetExtraText(int index, const wxString &v);
    wxString GetKvtmTagText() const { return m_kvtmText; }
    void SetKvtmTagText(const wxString &v) { m_kvtmText = v; }
    wxString GetDeviceMfgDesc() const { return m_deviceMfgDesc; }
    void SetDeviceMfgDesc(const wxString &v) { m_deviceMfgDesc = v; }
    wxString GetDeviceModelDesc() const { return m_deviceModelDesc; }
    void SetDeviceModelDesc(const wxString &v) { m_deviceModelDesc = v; }
    wxString GetKvtoTagText() const { return m_kvtoText; }
    void SetKvtoTagText(const wxString &v) { m_kvtoText = v; }
    wxString GetMeasurementTagText() const { return m_measurementText; }
    void SetMeasurementTagText(const wxString &v) { m_measurementText = v; }

private:
    wxString m_version;
    wxString m_colorSpace;
    wxString m_profileClass;
    wxString m_creationDate;
    wxString m_pcs;
    wxString m_description;
    wxString m_kvtcText;
    wxString m_cprtText;
    wxString m_fileName;
    wxString m_renderingIntent;
    wxString m_folder;
    std::int32_t m_profileSize = 0;
    std::int32_t m_totalInkCoverage = 0;
    wxString m_extra[5];
    wxString m_kvtmText;
    wxString m_deviceMfgDesc;
    wxString m_deviceModelDesc;
    wxString m_kvtoText;
    wxString m_measurementText;
};

class CProfileInfoReader
{
public:
    // A reader that holds nothing until Open.
    CProfileInfoReader() = default;
    // Opens the profile at `path` (see Open).
    explicit CProfileInfoReader(const wxString &path);
    ~CProfileInfoReader();

    CProfileInfoReader(const CProfileInfoReader &) = delete;
    CProfileInfoReader &operator=(const CProfileInfoReader &) = delete;

    // Closes what the reader holds, then opens the profile file (path passed
    // to the engine as UTF-8; a failed open is tried once more) and keeps
    // the file name. When the engine cannot open the file the reader holds
    // no handle but keeps the file name. Answers IsValid().
    bool Open(const wxString &path);
    // Closes the engine handle (when one is held) and drops the file name.
    void Close();
    // True when a profile handle is held.
    bool IsValid() const { return m_profile != nullptr; }

    // "Input profile", "Display Profile", "Output Profile", "Device Link
    // Profile", "Abstract Profile", "Profile", "Named Color" or empty.
    wxString GetProfileClassName() const;
    // "CMYK", "RGB", "Lab", "XYZ", "Named", "Multi Channel" (2..16 colour
    // spaces '1CLR'..'GCLR') or empty.
    wxString GetColorSpaceName() const;
    // "major.minor.bugfix" of the header's version word ("0.0.0" without
    // profile).
    wxString GetVersionString() const;
    std::int32_t GetProfileSize() const;
    // The header's creation date and time in the interface locale's date
    // and time form; empty when the header date is not a valid date.
    wxString GetCreationDate() const;
    // Translated "Lab" or "XYZ", else empty.
    wxString GetPcsName() const;
    // The description in the interface language (else "en_US").
    wxString GetLocalizedDescription() const;
    // The private description 'kvtc'.
    wxString GetPrivateDescription() const;
    // The 'cprt' text, "NA" when the profile has none.
    wxString GetCprtText() const;
    // The largest ink sum of the header intent's PCS-to-device table in
    // percent of one ink (1020 -> 400); 0 when the engine has none.
    std::int32_t GetTotalInkCoverage() const;
    // Translated name of the header's rendering intent, else empty.
    wxString GetRenderingIntentName() const;
    wxString GetKvtmTagText() const;
    wxString GetDeviceMfgDesc() const;
    wxString GetDeviceModelDesc() const;
    // The measurement header text 'kvtt' (a textDescription tag in every
    // profile version; a multi-localized one is read when that is absent).
    wxString GetMeasurementTagText() const;
    // Translated "Yes" when 'kvto' has the type 'kvt1', else translated "No".
    wxString GetKvtoFlagText() const;

    void FillProfileInfo(CProfileInfoData &data) const;

private:
    // A tag text: textDescription below version 4, multi-localized from
    // version 4 on; a leading U+FEFF is dropped.
    wxString GetTagText(std::uint32_t signature) const;

    ICCProfile *m_profile = nullptr;
    std::unique_ptr<wxFileName> m_fileName;
};

// The language code of the interface locale ("de_DE"), "en_US" when there is
// no locale or its name is no language code the engine takes.
wxString InterfaceLanguageCode();

} // namespace norvane
