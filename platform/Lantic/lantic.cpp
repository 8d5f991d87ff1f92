// STUB until the stand-in is written: the component is missing.
#include "platform/Lantic/lantic.h"

extern "C" ILanticInfo *GetLanticInterface()
{
    return nullptr;
}
