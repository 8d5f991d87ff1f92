// The engine's public call interface: one include for every CMM_ operation.
#pragma once

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "engine/api/cmm_colour.h"
#include "engine/api/cmm_build.h"
#include "engine/api/cmm_postscript.h"
#include "engine/api/cmm_transform.h"
#include "engine/api/cmm_transform16.h"
