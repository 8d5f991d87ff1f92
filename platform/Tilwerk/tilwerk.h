// Tilwerk (libTilwerk.so): the chart generator. A caller obtains the one
// generator object with GetTilwerkInterface, prepares it with the Set*
// operations and calls Generate, which lays the target's patches out on
// pages of the chosen size and writes the chart PDF, its JPEG previews and a
// measuring target beside it.
//
// Files written by Generate for the output file "<base>.pdf":
//   "<base>.pdf"  the chart, one or more pages;
//   "<base>.jpg"  the preview of a one-page chart, or, for n pages,
//                 "<base>.jpg (Page p of n).jpg" for p = 1..n (only when the
//                 preview output is switched on);
//   "<base>.it8"  the measuring target: the target file's header lines
//                 verbatim, then "ID" and the target's colour fields, one row
//                 per patch in measuring order (page by page, row by row).
//
// Page sizes: both sides between kTilwerkMinPageSide and kTilwerkMaxPageSide
// points, and room for at least one patch row below the label; otherwise
// Generate answers kTilwerkPageSizeError. An unreadable target, a target
// without patches, a missing output file or a failed write answer
// kTilwerkGeneralError. Narrow strings are UTF-8.
#pragma once

#include <string>

#include <wx/string.h>

inline constexpr int kTilwerkOk = 0;
inline constexpr int kTilwerkGeneralError = -1;
inline constexpr int kTilwerkPageSizeError = -2355;
inline constexpr int kTilwerkMinPageSide = 144;   // 2 inches
inline constexpr int kTilwerkMaxPageSide = 3600;  // 50 inches

class ITilwerkChart
{
public:
    // Configuration file, reference-data folder, dictionary folder and the
    // user-interface language code; 0 (missing folders are not an error).
    virtual int Initialise(const wxString &configFile, const wxString &referenceFolder,
                           const wxString &dictionaryFolder, int language) = 0;
    virtual void SetOutputFile(const wxString &pdfPath) = 0;
    virtual void SetTargetFile(const wxString &targetPath) = 0;
    // `name` is not used; `deviceCode` -1 for none.
    virtual void SetInstrument(const wxString &name, int deviceCode) = 0;
    virtual void SetColorSpace(const std::string &name, int reserved) = 0;
    // Whole points; `printerPage` is false for proofing servers.
    virtual void SetPageSize(int width, int height, bool printerPage) = 0;
    // 0 normal, 2 wide margins for sheet-fed tables, 4 large patches.
    virtual void SetLayoutVariant(int variant) = 0;
    virtual void SetPreviewOutput(bool preview) = 0;
    virtual void SetPatchInfoFile(const wxString &labelPath) = 0;
    virtual void SetZebraRulerMode(int mode) = 0;
    virtual void SetApertureSize(int size) = 0;
    virtual void SetRepeatPatchMeasureCount(int count) = 0;
    virtual void SetXLFormat(int xl) = 0;
    virtual void SetLowResolution(int low) = 0;
    virtual void SetPreset(int preset) = 0;
    virtual void SetIlluminationCondition(int condition) = 0;
    virtual void SetDeviceMode(int mode) = 0;
    virtual void SetPositioning(int positioning) = 0;
    virtual void SetMeasuringType(int type) = 0;
    virtual void SetDeviceIPAddress(const std::string &address) = 0;
    // Writes the files; `pageCount` receives the number of pages (0 on
    // failure). kTilwerkOk, kTilwerkPageSizeError or another negative code.
    virtual int Generate(int &pageCount) = 0;

    // The one-page form used for measurement pages. The page size in
    // millimetres (`orientation` 1 portrait, 2 landscape).
    virtual void SetPageSizeMillimetres(double width, double height, int orientation)
    {
        (void)width, (void)height, (void)orientation;
    }
    // 1 prints the information lines of the patch-info file above the
    // patches, 0 leaves them out.
    virtual void SetInformationHeader(int show) { (void)show; }
    // Writes "<base>.pdf" (`pdfPath`) and "<base>.it8" like Generate; the
    // outcome is read with GetLastError / GetErrorText.
    virtual void GeneratePage(const wxString &pdfPath) { (void)pdfPath; }
    // The last GeneratePage's result (0 when it succeeded).
    virtual void GetLastError(int *error)
    {
        if (error)
            *error = 0;
    }
    // The last GeneratePage's error text (UTF-8; empty after success). Valid
    // until the next call on the generator.
    virtual const char *GetErrorText() { return ""; }
    // Ends a GeneratePage sequence; the settings return to their defaults.
    virtual void Release() {}

protected:
    virtual ~ITilwerkChart() = default;
};

// The generator object (owned by the library); null while the control
// interface says the component is missing.
extern "C" __attribute__((visibility("default"))) ITilwerkChart *GetTilwerkInterface();
