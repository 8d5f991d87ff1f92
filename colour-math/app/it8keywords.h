// Header keywords of the IT8/CGATS measurement files the suite writes and
// reads, and the names of their colour models. Each text is defined once
// here and shared by every user; none is ever translated.
#pragma once

#include <cstddef>
#include <iterator>

namespace it8 {

inline constexpr wchar_t kCreated[] = L"CREATED";
inline constexpr wchar_t kTrackingId[] = L"TRACKING_ID";
inline constexpr wchar_t kInstrumentationSN[] = L"INSTRUMENTATION_SN";
inline constexpr wchar_t kInstrumentFilter[] = L"INSTRUMENT_FILTER";
inline constexpr wchar_t kInstrumentation[] = L"INSTRUMENTATION";
inline constexpr wchar_t kLayout[] = L"LAYOUT";
inline constexpr wchar_t kMax2Limit[] = L"MAX2LIMIT";
inline constexpr wchar_t kMax3Limit[] = L"MAX3LIMIT";
inline constexpr wchar_t kMax4Limit[] = L"MAX4LIMIT";
inline constexpr wchar_t kPrinterName[] = L"PRINTER_NAME";
inline constexpr wchar_t kPrinterModel[] = L"PRINTER_MODEL";
inline constexpr wchar_t kPrinterType[] = L"PRINTER_TYPE";
inline constexpr wchar_t kMediaType[] = L"MEDIA_TYPE";
inline constexpr wchar_t kOutputProfileId[] = L"OUTPUT_PROFILE_ID";
inline constexpr wchar_t kMeasGoalDesc[] = L"MEAS_GOAL_DESC";
inline constexpr wchar_t kPrinterManufacturer[] = L"PRINTER_MANUFACTURER";
inline constexpr wchar_t kCalibratedPatches[] = L"CALIBRATED_PATCHES";
inline constexpr wchar_t kIncldSNLCalib[] = L"INCLD_SNL_CALIB";
inline constexpr wchar_t kPatchType[] = L"PATCH_TYPE";
inline constexpr wchar_t kColorSpace[] = L"COLORSPACE";
inline constexpr wchar_t kNumberOfFields[] = L"NUMBER_OF_FIELDS";
inline constexpr wchar_t kNumberOfSets[] = L"NUMBER_OF_SETS";
inline constexpr wchar_t kAverageVariation[] = L"AVERAGE_VARIATION";
inline constexpr wchar_t kMaxVariation[] = L"MAX_VARIATION";
inline constexpr wchar_t kZPCalibrationSet[] = L"ZP_CALIBRATIONSET";
inline constexpr wchar_t kServerName[] = L"SERVER_NAME";

// The header keywords every measurement-file object holds, in the order
// they are put into its header.
inline constexpr const wchar_t *kHeaderKeywords[] = {
    kCreated,          kTrackingId,    kInstrumentationSN,   kInstrumentFilter,
    kInstrumentation,  kLayout,        kMax2Limit,           kMax3Limit,
    kMax4Limit,        kPrinterName,   kPrinterModel,        kPrinterType,
    kMediaType,        kOutputProfileId, kMeasGoalDesc,      kPrinterManufacturer,
    kCalibratedPatches, kIncldSNLCalib, kPatchType,          kColorSpace,
    kNumberOfFields,   kNumberOfSets,  kAverageVariation,    kMaxVariation,
    kZPCalibrationSet, kServerName,
};
inline constexpr std::size_t kHeaderKeywordCount = std::size(kHeaderKeywords);

// Colour-model names, indexed by the engine's colour-model code shifted
// right by one bit (1 other, 2 RGB, 4 CMYK).
inline constexpr const wchar_t *kColorSpaceNames[] = {L"Unknown", L"RGB", L"CMYK"};
inline constexpr std::size_t kColorSpaceNameCount = std::size(kColorSpaceNames);

// The name for an engine colour-model code: "RGB" for 2, "CMYK" for 4 and
// "Unknown" for every other code.
const wchar_t *ColorSpaceName(int engineModel);

}  // namespace it8
