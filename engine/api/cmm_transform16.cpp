// 16-bit transforms of the call interface.

#include "engine/api/cmm_transform16.h"

#include "engine/transform/transformbuild.h"

CMMTransform16 *CMM_CreateMultiProfileTransform16(ICCProfile **profiles, int count,
                                                  const int32_t *intents,
                                                  const uint32_t *options)
{
    return cmm_createTransform16FromList(profiles, count, intents, options);
}

int CMM_GetTransform16InputChannels(const CMMTransform16 *transform)
{
    return transform != NULL ? transform->inputChannels : -1;
}

int CMM_GetTransform16OutputChannels(const CMMTransform16 *transform)
{
    return transform != NULL ? transform->outputChannels : -1;
}
