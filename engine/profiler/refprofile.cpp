#include "engine/profiler/refprofile.h"
#include "engine/profiler/whites.h"

#include <stdlib.h>
#include <string.h>

#include "engine/colour/adapt.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/kvttags.h"
#include "engine/icc/tagtypes.h"

namespace {

constexpr uint32_t kSigKvt1 = ICC_MAKE_SIG('k', 'v', 't', '1');
constexpr uint32_t kSigKvt9 = ICC_MAKE_SIG('k', 'v', 't', '9');
constexpr uint32_t kSigA2B0 = ICC_MAKE_SIG('A', '2', 'B', '0');
constexpr uint32_t kSigA2B1 = ICC_MAKE_SIG('A', '2', 'B', '1');
constexpr uint32_t kSigWtpt = ICC_MAKE_SIG('w', 't', 'p', 't');
constexpr uint32_t kTypeXYZ = ICC_MAKE_SIG('X', 'Y', 'Z', ' ');
constexpr uint32_t kSigLab = ICC_MAKE_SIG('L', 'a', 'b', ' ');

constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};
const uint16_t *const kD50_16 = prof_whiteD50_16;

// Reader of a decoded form that never passes its end.
struct Cursor {
    const uint8_t *bytes;
    uint32_t size;
    uint32_t pos;

    bool u32(uint32_t *out)
    {
        if (size - pos < 4)
            return false;
        *out = icc_ReadUInt32Number(bytes + pos);
        pos += 4;
        return true;
    }
    bool skip(uint32_t n)
    {
        if (size - pos < n)
            return false;
        pos += n;
        return true;
    }
};

// The decoded form of a tag and its size, or NULL.
const uint8_t *tagForm(ICCProfile *profile, uint32_t sig, uint32_t *size)
{
    const int index = ICC_LoadTag(profile, sig);
    if (index < 0 || !profile->tagData || !profile->tagData[index])
        return NULL;
    *size = profile->tagDataSize[index];
    return (const uint8_t *)profile->tagData[index];
}

bool nameIsGoal(const uint8_t *name, uint32_t length)
{
    if (length == 0)
        return true;
    const uint8_t *end = (const uint8_t *)memchr(name, 0, length);
    const size_t textLength = end ? (size_t)(end - name) : length;
    return textLength == 4 && memcmp(name, "GOAL", 4) == 0;
}

struct Table {
    uint32_t type = 0;
    const void *form = NULL;
    int inputs = 0;
    int gridPoints = 0;
    int xyzReading = 0;  // how a lut16 with XYZ output is read (icc_GetLut16XYZReading)
};

bool describeTable(const uint8_t *form, uint32_t size, Table *table)
{
    if (!form || size < 12)
        return false;
    uint32_t type;
    memcpy(&type, form, 4);
    table->type = type;
    table->form = form;
    if (type == ICC_TYPE_LUT8 || type == ICC_TYPE_LUT16) {
        table->inputs = form[8];
        table->gridPoints = form[10];
        return true;
    }
    if (type == ICC_TYPE_MAB) {
        if (size < sizeof(ICCLutABType))
            return false;
        const ICCLutABType *ab = (const ICCLutABType *)form;
        table->inputs = ab->inputs;
        table->gridPoints = 0;
        if (ab->offsetCLUT != 0 && ab->inputs >= 1 && ab->inputs <= 16 &&
            ab->offsetCLUT <= size && size - ab->offsetCLUT >= sizeof(ICCLutClut)) {
            const ICCLutClut *clut = (const ICCLutClut *)(form + ab->offsetCLUT);
            for (int i = 0; i < ab->inputs; ++i)
                if (clut->gridPoints[i] > table->gridPoints)
                    table->gridPoints = clut->gridPoints[i];
        }
        return true;
    }
    return false;
}

// Device values to XYZ scaled by the media white; false when the table
// refuses them.
bool sample(const Table &table, const uint16_t *device, bool pcsIsLab, const float white[3],
            float xyzOut[3])
{
    uint16_t in[4] = {device[0], device[1], device[2], (uint16_t)(table.inputs > 3 ? device[3] : 0)};
    uint16_t lab[3] = {0, 0, 0};
    int rc;
    if (table.type == ICC_TYPE_LUT8)
        rc = icc_EvalLut8_Nto3((const ICCLut8Type *)table.form, in, lab, table.inputs,
                               pcsIsLab, 1);
    else if (table.type == ICC_TYPE_LUT16)
        rc = icc_EvalLut16DeviceToPCSByCountReading((const ICCLut16Type *)table.form, in, lab,
                                                    table.inputs, pcsIsLab, 1, table.xyzReading);
    else
        rc = icc_EvalLutABToLab16((const ICCLutABType *)table.form, in, lab, table.inputs,
                                  pcsIsLab, 1);
    if (rc != 0)
        return false;
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kD50_16, xyz);
    xyzOut[0] = (float)xyz[0] / 32768.0f / kD50[0] * white[0];
    xyzOut[1] = (float)xyz[1] / 32768.0f * white[1];
    xyzOut[2] = (float)xyz[2] / 32768.0f / kD50[2] * white[2];
    return true;
}

}  // namespace

int32_t prof_extractGoal(ICCProfile *profile, dset **goal)
{
    if (!profile)
        return PROF_GOAL_NONE;
    uint32_t size = 0;
    const uint8_t *form = tagForm(profile, KVT_TAG_PROFILE, &size);
    if (!form || size < 8)
        return PROF_GOAL_NONE;
    uint32_t type;
    memcpy(&type, form, 4);
    if (type != kSigKvt1)
        return PROF_GOAL_NONE;

    Cursor c{form, size, 8};
    if (!c.skip(24))  // two dates
        return PROF_GOAL_NONE;
    for (int text = 0; text < 5; ++text) {
        uint32_t length;
        if (!c.u32(&length) || !c.skip(length))
            return PROF_GOAL_NONE;
    }
    uint32_t value, blockLength, count;
    if (!c.u32(&value) || !c.u32(&blockLength) || !c.skip(blockLength) || !c.u32(&count) ||
        count == 0)
        return PROF_GOAL_NONE;

    dset *set = NULL;
    if (DSET_create(&set) != 0 || !set)
        return PROF_GOAL_NO_SET;

    bool found = false;
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t sig;
        if (!c.u32(&sig))
            break;  // the tag ends before its last record
        if (sig != kSigKvt9) {
            DSET_destroy(set);
            return PROF_GOAL_BAD_RECORD;
        }
        uint32_t id, nameLength, dataLength;
        if (!c.skip(4) || !c.u32(&id) || !c.u32(&nameLength))
            break;
        const uint8_t *name = form + c.pos;
        if (!c.skip(nameLength) || !c.u32(&dataLength))
            break;
        const uint8_t *data = form + c.pos;
        if (!c.skip(dataLength))
            break;
        if (found || (id & 0xFu) != 0 || !nameIsGoal(name, nameLength))
            continue;
        dsetinfo info = {0, 0};
        if (dset_memLoad(set, &info, data, dataLength, "kvto") == 0 &&
            set->dataType == DSET_TYPE_GOAL)
            found = true;
        else
            dset_free(set);
    }

    if (found && goal) {
        *goal = set;
        return PROF_GOAL_OK;
    }
    DSET_destroy(set);
    return found ? PROF_GOAL_OK : PROF_GOAL_NONE;
}

int prof_sampledStepCount(int samples, int gridPoints, int inputs)
{
    if (inputs < 1)
        return 0;
    int n = samples;
    if (n <= 0) {
        // The default sampling follows the table, at most 31 steps.
        n = gridPoints < 31 ? gridPoints : 31;
        return n >= 2 ? n : 0;
    }
    if (n > 256)
        n = 256;
    auto power = [](int base, int exponent) {
        uint64_t p = 1;
        for (int i = 0; i < exponent; ++i)
            p *= (uint64_t)base;
        return p;
    };
    while (n > 0 && power(n, inputs) > PROF_MAX_SAMPLED_NODES)
        --n;
    return n >= 2 ? n : 0;
}

ProfPatches *prof_patchesFromProfile(ICCProfile *profile, int samples,
                                     float ramps[PROF_CHANNELS][256][3],
                                     const float illuminant[3], dset **goal)
{
    if (!profile)
        return NULL;
    uint32_t size = 0;
    const uint8_t *form = tagForm(profile, kSigA2B1, &size);
    if (!form)
        form = tagForm(profile, kSigA2B0, &size);
    Table table;
    if (!describeTable(form, size, &table))
        return NULL;
    table.xyzReading = icc_GetLut16XYZReading(profile);
    if (table.gridPoints < 2 || table.gridPoints > 255 || (table.inputs != 3 && table.inputs != 4))
        return NULL;
    const int inputs = table.inputs;
    const int n = prof_sampledStepCount(samples, table.gridPoints, inputs);
    if (n == 0)
        return NULL;

    uint32_t whiteSize = 0;
    const uint8_t *whiteForm = tagForm(profile, kSigWtpt, &whiteSize);
    if (!whiteForm || whiteSize < 20)
        return NULL;
    uint32_t whiteType;
    memcpy(&whiteType, whiteForm, 4);
    if (whiteType != kTypeXYZ)
        return NULL;
    const ICCXYZType *wtpt = (const ICCXYZType *)whiteForm;
    const float white[3] = {(float)wtpt->xyz[0] / 65536.0f, (float)wtpt->xyz[1] / 65536.0f,
                            (float)wtpt->xyz[2] / 65536.0f};
    const bool pcsIsLab = ICC_GetPCS(profile) == kSigLab;
    const bool rgb = inputs == 3;

    uint16_t level[256];
    for (int i = 0; i < n; ++i) {
        const uint16_t v = (uint16_t)((double)i * 65535.0 / (double)(n - 1) + 0.5);
        level[i] = rgb ? (uint16_t)(65535 - v) : v;
    }

    if (ramps) {
        for (int slot = 0; slot < PROF_CHANNELS; ++slot)
            for (int a = 0; a < 256; ++a) {
                ramps[slot][a][0] = kD50[0];
                ramps[slot][a][1] = kD50[1];
                ramps[slot][a][2] = kD50[2];
            }
        for (int ch = 0; ch < inputs; ++ch) {
            for (int a = 0; a < 256; ++a) {
                uint16_t device[4];
                for (int k = 0; k < 4; ++k)
                    device[k] = rgb ? 65535 : 0;
                device[ch] = (uint16_t)(rgb ? 65535 - a * 257 : a * 257);
                if (!sample(table, device, pcsIsLab, white, ramps[3 + ch][a]))
                    return NULL;
            }
        }
    }

    const uint8_t counts[PROF_CHANNELS] = {0, 0, 0, (uint8_t)n, (uint8_t)n, (uint8_t)n,
                                           (uint8_t)(rgb ? 0 : n)};
    ProfPatches *patches = prof_allocProfPatches(counts);
    if (!patches)
        return NULL;
    static const char *const kNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int ch = 0; ch < inputs; ++ch) {
        if (!prof_setPatchChannelName(patches, 3 + ch, kNames[ch])) {
            prof_freeProfPatches(&patches);
            return NULL;
        }
    }

    const bool adapt = illuminant && illuminant[0] > 0.0f && illuminant[1] > 0.0f &&
                       illuminant[2] > 0.0f;
    const int n3 = rgb ? 1 : n;
    for (int i0 = 0; i0 < n; ++i0)
        for (int i1 = 0; i1 < n; ++i1)
            for (int i2 = 0; i2 < n; ++i2)
                for (int i3 = 0; i3 < n3; ++i3) {
                    const uint16_t device[4] = {level[i0], level[i1], level[i2],
                                                rgb ? (uint16_t)0 : level[i3]};
                    const size_t node = (((size_t)i0 * n + i1) * n + i2) * n3 + i3;
                    float *xyz = patches->values + node * 3;
                    if (!sample(table, device, pcsIsLab, white, xyz)) {
                        prof_freeProfPatches(&patches);
                        return NULL;
                    }
                    if (adapt)
                        icc_AdaptXYZArrayDefault(kD50, illuminant, xyz, xyz, 1);
                }

    if (goal && !*goal)
        prof_extractGoal(profile, goal);
    return patches;
}
