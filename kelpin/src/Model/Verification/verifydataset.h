// One verification data set: 46 patches as the printer test or a
// measurement delivered them.
#pragma once

#include <vector>

namespace kelpin {

// Data-set ids: what a set holds and under which id the engine keeps it.
enum VerifyDataSetId
{
    DATASET_CMYK_PAGE = 0,          // measured CMYK simulation page
    DATASET_RGB_PAGE = 1,           // measured RGB simulation page
    DATASET_PRINTER_PAGE = 2,       // measured printer colour-space page
    DATASET_ROTATED_PAGE = 3,       // measured rotated page
    DATASET_REMEASURED_PAGE = 4,    // re-measurement of the rotated page
    DATASET_REMEASURED_PAGE_2 = 5,  // second re-measurement of the rotated page
    DATASET_SERVER_CMYK = 9,        // device CMYK the server made of the 46 CMYK samples
    DATASET_SERVER_RGB = 10,        // device CMYK the server made of the 46 RGB samples
};

class CVerifyDataSet
{
public:
    static constexpr int kPatches = 46;
    static constexpr int kSpectralValues = 36; // 380 nm to 730 nm, 10 nm steps

    CVerifyDataSet() = default;
    explicit CVerifyDataSet(int id) : m_id(id) {}

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    int GetPatchCount() const { return m_patchCount; }
    void SetPatchCount(int count) { m_patchCount = count; }

    // Ids 1 and 10 hold RGB pages, every other id CMYK ones.
    bool IsRgb() const { return m_id == DATASET_RGB_PAGE || m_id == DATASET_SERVER_RGB; }

    // The device value of each patch per channel (channel 0 to 3), as the
    // settings page fills them; the engine does not read them.
    std::vector<float> &Channel(int channel) { return m_channels[channel & 3]; }
    const std::vector<float> &Channel(int channel) const { return m_channels[channel & 3]; }

    // Device values: four per patch, interleaved; in a set of the printer
    // test the device CMYK, each 0 to 255. Copies `count` values.
    void SetValues(int count, const float *values);
    const std::vector<float> &GetValues() const { return m_deviceValues; }

    // L*, a*, b* under D50, three per patch (measured sets). Copies `count`.
    void SetColorValues(int count, const float *values);
    const std::vector<float> &GetColorValues() const { return m_colorValues; }

    // 36 spectral values per patch (measured sets). Copies `count`.
    void SetSpectra(int count, const float *values);
    const std::vector<float> &GetSpectra() const { return m_spectra; }

private:
    std::vector<float> m_channels[4];
    int m_patchCount = kPatches;
    int m_id = 0;
    std::vector<float> m_colorValues;
    std::vector<float> m_deviceValues;
    std::vector<float> m_spectra;
};

} // namespace kelpin
