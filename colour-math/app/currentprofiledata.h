// The profile settings being edited on the apply-settings page and its
// dialogs: one program-wide profile data set, filled from a profile or a
// measurement file chosen as a preset, with the conversions between the
// data set's units and the percentages the page shows, and black curves for
// the settings graphs. Used on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "colour-math/app/profiledataset.h"

class CCurrentProfileData
{
public:
    // The object, created on first use and destroyed at exit; afterwards
    // Instance throws std::logic_error("Dead Reference Detected").
    static CCurrentProfileData &Instance();

    CCurrentProfileData(const CCurrentProfileData &) = delete;
    CCurrentProfileData &operator=(const CCurrentProfileData &) = delete;

    // A preset: by the extension, in any letter case, "icc", "icm" and "xcc"
    // load a profile, anything else a measurement file. The data set is
    // reset first; the result is not reported.
    void Load(const std::wstring &path);
    int LoadProfile(const std::wstring &path);
    int LoadMeasurementFile(const std::wstring &path);

    // The black curve of the data set at `count` points; true on success.
    bool ComputeBlackCurve(int count, float *values);
    // The black curve of settings not yet applied, at the curve point count:
    // the record's black ink limit, black generation, black gamma and black
    // phi over the engine's defaults. With `convert` 1 the last three are
    // page values (black generation complemented, gamma from percent, phi
    // from percent). Values the data set refuses leave the default. False
    // with fewer than two curve points.
    bool ComputeBlackCurveFor(const RurirezuSettings &record, int convert, float *values);
    // The number of points of ComputeBlackCurveFor (the graph's width); 0
    // until it is set.
    void SetCurvePointCount(int count) { m_curvePointCount = count; }

    int SetDarkBlack(int method, double factorPercent);
    int SetOptimized(int optimized);

    // Setters in page units, each the inverse of the matching getter; each
    // returns the data set's code: 0, or -2 when the value is outside the
    // setter's range and nothing was stored.
    int SetColorimetricGamutMapping(int code);
    int SetSaturationMethod(int code);            // 0..2
    int SetPerceptualMethod(int code);            // 0..3
    int SetTotalInkLimit(double percent);         // 100..400
    int SetBlackInkLimit(double percent);         // 0..100
    int SetInvertedBlackGeneration(double percent); // "Black Start": generation = 100 - x
    int SetBlackGammaPercent(double percent);     // "Black Generation": gamma from percent
    int SetBlackPhiPercent(double percent);       // 0..100
    int SetBlackBetaPercent(double percent);      // 0..100
    int SetGamutFactorPercent(double percent);    // 0..100
    int SetIncludeCalibration(int include);

    // Conversions between page values and data-set values.
    static double GammaFromPercent(double x) { return (1.0 - x / 100.0) * 2.0 + 1.0; }
    static double PercentFromGamma(double x) { return (1.0 - (x - 1.0) / 2.0) * 100.0; }
    static double ComplementPercent(double x) { return 100.0 - x; }
    static double FractionToPercent(double x) { return (x - 0.0) / (1.0 - 0.0) * 100.0; }
    static double ToPercent(double x) { return x * 100.0; }
    static double PercentToFraction(double x) { return x / 100.0; }
    static double PercentToUnitRange(double x) { return (1.0 - 0.0) * x / 100.0 + 0.0; }

    // Values of the data set in page units (0 for a value it cannot give).
    double GetTotalInkLimit() const;
    double GetBlackInkLimit() const;
    double GetInvertedBlackGeneration() const;
    double GetBlackGammaPercent() const;
    double GetBlackPhiPercent() const;
    double GetBlackBetaPercent() const;
    double GetGamutFactorPercent() const;
    int GetColorimetricGamutMapping() const;
    int GetSaturationMethod() const;
    int GetPerceptualMethod() const;

    // Values of the data set into the caller's output; 0, or the data set's
    // error.
    int GetCMLimit(double &value) const { return m_data->GetCMLimit(value); }
    int GetStretchRatio(double &value) const { return m_data->GetStretchRatio(value); }
    int GetBacksideSmoothing(double &value) const { return m_data->GetBacksideSmoothing(value); }
    int GetPerceptualShadowDetail(double &value) const
    {
        return m_data->GetPerceptualShadowDetail(value);
    }
    int GetSaturationShadowDetail(double &value) const
    {
        return m_data->GetSaturationShadowDetail(value);
    }
    int GetSaturationContrast(double &value) const { return m_data->GetSaturationContrast(value); }
    int GetSaturationChroma(double &value) const { return m_data->GetSaturationChroma(value); }
    int GetPerceptualContrast(double &value) const { return m_data->GetPerceptualContrast(value); }
    int GetPerceptualChroma(double &value) const { return m_data->GetPerceptualChroma(value); }
    int GetSaturationBrightness(double &value) const
    {
        return m_data->GetSaturationBrightness(value);
    }
    int GetPerceptualBrightness(double &value) const
    {
        return m_data->GetPerceptualBrightness(value);
    }
    int GetSaturationBlueCorrection(double &value) const
    {
        return m_data->GetSaturationBlueCorrection(value);
    }
    int GetGcrTrMode(int &value) const { return m_data->GetGcrTrMode(value); }
    int GetSaturationDeviceHues(int &value) const { return m_data->GetSaturationDeviceHues(value); }
    int GetEngineOption(int &value) const { return m_data->GetEngineOption(value); }
    int GetVersion2Mode(int &value) const { return m_data->GetVersion2Mode(value); }
    int GetOptimized(int &value) const { return m_data->GetOptimized(value); }
    int GetGcrTrSettings(double values[4]) const { return m_data->GetGcrTrSettings(values); }
    // Method and factor (0 unless the method is 1).
    int GetDarkBlack(int &method, double &factorPercent) const
    {
        return m_data->GetDarkBlack(method, factorPercent);
    }

private:
    CCurrentProfileData();
    ~CCurrentProfileData();
    static void Destroy();

    std::unique_ptr<CProfileDataSet> m_data;
    int m_curvePointCount = 0;
};
