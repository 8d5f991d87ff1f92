/*
 * Puts a used record back to an empty state; the colour-space code becomes -1, whereas a newly
 * constructed record starts with 8.
 */
#include "norvane/core/printerrecord.h"

namespace norvane
{

void CPrinterRecord::Reset()
{
    m_serverName.clear();
    m_printerId.clear();
    m_colorSpaceCode = -1;
    m_colorSpaceName.clear();
    m_ppdPath.clear();
    m_manufacturer.clear();
    m_model.clear();
    m_kind = -1;
    m_defaultPaperSize.clear();
    m_paperSizes.clear();
    m_versionAtLeast42 = false;
    m_hasVersionKey = true;
}

} // namespace norvane
