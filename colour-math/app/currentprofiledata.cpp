#include "colour-math/app/currentprofiledata.h"

#include <cstdlib>
#include <cwctype>
#include <stdexcept>

namespace
{

CCurrentProfileData *g_instance = nullptr;
bool g_destroyed = false;

// The extension of the path's file name in small letters, without the dot.
std::wstring Extension(const std::wstring &path)
{
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t slash = path.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::wstring();
    std::wstring ext = path.substr(dot + 1);
    for (wchar_t &c : ext)
        c = static_cast<wchar_t>(std::towlower(c));
    return ext;
}

} // namespace

CCurrentProfileData &CCurrentProfileData::Instance()
{
    if (g_instance == nullptr) {
        if (g_destroyed)
            throw std::logic_error("Dead Reference Detected");
        g_instance = new CCurrentProfileData;
        std::atexit(&CCurrentProfileData::Destroy);
    }
    return *g_instance;
}

void CCurrentProfileData::Destroy()
{
    delete g_instance;
    g_instance = nullptr;
    g_destroyed = true;
}

CCurrentProfileData::CCurrentProfileData() : m_data(std::make_unique<CProfileDataSet>()) {}

CCurrentProfileData::~CCurrentProfileData() = default;

void CCurrentProfileData::Load(const std::wstring &path)
{
    const std::wstring ext = Extension(path);
    if (ext == L"icc" || ext == L"icm" || ext == L"xcc")
        LoadProfile(path);
    else
        LoadMeasurementFile(path);
}

int CCurrentProfileData::LoadProfile(const std::wstring &path)
{
    m_data->Reset();
    return m_data->LoadFromProfile(path);
}

int CCurrentProfileData::LoadMeasurementFile(const std::wstring &path)
{
    m_data->Reset();
    return m_data->LoadFromMeasurementFile(path);
}

bool CCurrentProfileData::ComputeBlackCurve(int count, float *values)
{
    return m_data->ComputeBlackCurve(count, values) == 0;
}

bool CCurrentProfileData::ComputeBlackCurveFor(const RurirezuSettings &record, int convert,
                                               float *values)
{
    CProfileDataSet pending;
    if (convert == 1) {
        pending.SetBlackGeneration(ComplementPercent(record.blackGeneration));
        pending.SetBlackGamma(GammaFromPercent(record.blackGamma));
        pending.SetBlackPhi(PercentToFraction(record.blackPhi));
    } else {
        pending.SetBlackGeneration(record.blackGeneration);
        pending.SetBlackGamma(record.blackGamma);
        pending.SetBlackPhi(record.blackPhi);
    }
    pending.SetBlackInkLimit(record.blackInkLimit);
    return pending.ComputeBlackCurve(m_curvePointCount, values) == 0;
}

int CCurrentProfileData::SetDarkBlack(int method, double factorPercent)
{
    return m_data->SetDarkBlack(method, factorPercent);
}

int CCurrentProfileData::SetOptimized(int optimized)
{
    return m_data->SetOptimized(optimized);
}

int CCurrentProfileData::SetColorimetricGamutMapping(int code)
{
    return m_data->SetColorimetricGamutMapping(code);
}

int CCurrentProfileData::SetSaturationMethod(int code)
{
    return m_data->SetSaturationMethod(code);
}

int CCurrentProfileData::SetPerceptualMethod(int code)
{
    return m_data->SetPerceptualMethod(code);
}

int CCurrentProfileData::SetTotalInkLimit(double percent)
{
    return m_data->SetTotalInkLimit(percent);
}

int CCurrentProfileData::SetBlackInkLimit(double percent)
{
    return m_data->SetBlackInkLimit(percent);
}

int CCurrentProfileData::SetInvertedBlackGeneration(double percent)
{
    return m_data->SetBlackGeneration(ComplementPercent(percent));
}

int CCurrentProfileData::SetBlackGammaPercent(double percent)
{
    return m_data->SetBlackGamma(GammaFromPercent(percent));
}

int CCurrentProfileData::SetBlackPhiPercent(double percent)
{
    return m_data->SetBlackPhi(PercentToFraction(percent));
}

int CCurrentProfileData::SetBlackBetaPercent(double percent)
{
    return m_data->SetBlackBeta(PercentToUnitRange(percent));
}

int CCurrentProfileData::SetGamutFactorPercent(double percent)
{
    return m_data->SetGamutFactor(PercentToFraction(percent));
}

int CCurrentProfileData::SetIncludeCalibration(int include)
{
    return m_data->SetIncludeCalibration(include);
}

namespace
{

template <typename T, typename Getter> T ValueOr0(const CProfileDataSet &data, Getter getter)
{
    T value{};
    return (data.*getter)(value) == 0 ? value : T{};
}

} // namespace

double CCurrentProfileData::GetTotalInkLimit() const
{
    return ValueOr0<double>(*m_data, &CProfileDataSet::GetTotalInkLimit);
}

double CCurrentProfileData::GetBlackInkLimit() const
{
    return ValueOr0<double>(*m_data, &CProfileDataSet::GetBlackInkLimit);
}

double CCurrentProfileData::GetInvertedBlackGeneration() const
{
    return ComplementPercent(ValueOr0<double>(*m_data, &CProfileDataSet::GetBlackGeneration));
}

double CCurrentProfileData::GetBlackGammaPercent() const
{
    return PercentFromGamma(ValueOr0<double>(*m_data, &CProfileDataSet::GetBlackGamma));
}

double CCurrentProfileData::GetBlackPhiPercent() const
{
    return ToPercent(ValueOr0<double>(*m_data, &CProfileDataSet::GetBlackPhi));
}

double CCurrentProfileData::GetBlackBetaPercent() const
{
    return FractionToPercent(ValueOr0<double>(*m_data, &CProfileDataSet::GetBlackBeta));
}

double CCurrentProfileData::GetGamutFactorPercent() const
{
    return ToPercent(ValueOr0<double>(*m_data, &CProfileDataSet::GetGamutFactor));
}

int CCurrentProfileData::GetColorimetricGamutMapping() const
{
    return ValueOr0<int>(*m_data, &CProfileDataSet::GetColorimetricGamutMapping);
}

int CCurrentProfileData::GetSaturationMethod() const
{
    return ValueOr0<int>(*m_data, &CProfileDataSet::GetSaturationMethod);
}

int CCurrentProfileData::GetPerceptualMethod() const
{
    return ValueOr0<int>(*m_data, &CProfileDataSet::GetPerceptualMethod);
}
