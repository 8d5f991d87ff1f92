/*
 * Fills the three value arrays of a data set, each replaced whole by a copy of the caller's
 * buffer.
 */
#include "kelpin/src/Model/Verification/verifydataset.h"

namespace kelpin {

namespace {

void CopyValues(std::vector<float> &to, int count, const float *values)
{
    // A negative count must not reach assign, whose end would then lie before its start.
    if (count <= 0 || !values)
        to.clear();
    else
        to.assign(values, values + count);
}

} // namespace

void CVerifyDataSet::SetValues(int count, const float *values)
{
    CopyValues(m_deviceValues, count, values);
}

void CVerifyDataSet::SetColorValues(int count, const float *values)
{
    CopyValues(m_colorValues, count, values);
}

void CVerifyDataSet::SetSpectra(int count, const float *values)
{
    CopyValues(m_spectra, count, values);
}

} // namespace kelpin
