// STUB until the stand-in is written: the component is missing and the
// control functions do nothing.
#include "platform/Lantic/lantic.h"

extern "C" ILanticInfo *GetLanticInterface()
{
    return nullptr;
}

#include "platform/Lantic/lanticcontrol.h"

namespace lantic {

bool WriteCalibrationSet(const std::string &, const CalibrationSetValues &)
{
    return false;
}

std::vector<std::string> CallLog()
{
    return {};
}

void ClearCallLog() {}

void SetInterfaceMissing(bool) {}

void ResetAll() {}

} // namespace lantic
