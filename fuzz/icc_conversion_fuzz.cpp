// What a profile opens to must also convert safely: the conversion record of
// every intent and direction is picked (or refused) without reading outside
// its tables, the table converters behind the extrapolating rewrite work on
// whatever PCS-to-device table was picked, and a chain through the profile
// (device to PCS and back, or a device link alone) converts a few colours.
#include "engine/conversions/chain.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The rewrite of a PCS-to-device table, on copies the caller owns. (The
// option word that asks ICC_GetProfileConversion for it keeps one rewritten
// table per distinct source table for the rest of the process, which would
// make a long fuzzing run grow without bound.)
static void rewriteTables(const ICCProfileConversion &record)
{
    ICCLut16Type *converted = NULL;
    const ICCLut16Type *table = record.lut16;
    uint32_t size = 0;
    if (record.lut8 != NULL) {
        if (icc_ConvertLut8ToLut16(2, record.lut8, 0, &converted, &size) != 0)
            return;
        table = converted;
    }
    if (table != NULL) {
        for (int compressWhite = 0; compressWhite <= 1; compressWhite++) {
            ICCLut16Type *rewritten = NULL;
            if (icc_ExtrapolateClippedLut16(table, &rewritten, &size, compressWhite) == 0)
                free(rewritten);
        }
    }
    free(converted);
}

static void convertColours(ICCMultiConversion *chain, const uint8_t *data, size_t size)
{
    if (chain == NULL)
        return;
    static const uint16_t fixed[3] = {0, 0x8000, 0xFFFF};
    for (int c = 0; c < 4; c++) {
        uint16_t in[16], out[16], pcs[3];
        for (int k = 0; k < 16; k++) {
            // The fixed levels, then one colour made from the input bytes.
            if (c < 3)
                in[k] = fixed[c];
            else
                in[k] = size > 0 ? (uint16_t)(data[(size_t)k * 7919 % size] * 257) : 0;
        }
        icc_evalMultiConversion(chain, in, out, 1, 1, pcs);
        icc_evalMultiConversion(chain, in, out, 0, 0, NULL);
    }
    icc_freeMultiConversion(&chain);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet =
        (icc_SetLogLevel(-1), iccHelper_SetLogLevel(-1), iccMulti_SetLogLevel(-1), true);
    (void)quiet;
    if (size > UINT32_MAX)
        return 0;
    ICCProfile *profile = ICC_OpenBufferSized(data, (uint32_t)size);
    if (profile == NULL)
        return 0;

    for (int intent = 0; intent < 4; intent++) {
        for (int toPCS = 0; toPCS <= 1; toPCS++) {
            ICCProfileConversion record;
            memset(&record, 0, sizeof record);
            int used = intent;
            if (icc_fillProfileConversion(profile, &used, toPCS, 0, &record) == 0 && !toPCS)
                rewriteTables(record);
        }
    }

    ICCProfile *list[2] = {profile, profile};
    if (profile->header != NULL && profile->header->deviceClass == ICC_SIG('l', 'i', 'n', 'k')) {
        convertColours(icc_createMultiConversion(list, 1, NULL, NULL), data, size);
    } else {
        static const uint32_t words[2] = {0, CHAIN_OPT_BLACK_SCALE | CHAIN_OPT_PRESERVE_BLACK};
        for (int intent = 0; intent < 4; intent++) {
            ICCIntentPair pair = {intent, intent};
            uint32_t word = words[intent & 1];
            convertColours(icc_createMultiConversion(list, 2, &pair, &word), data, size);
        }
    }
    ICC_Close(&profile);
    return 0;
}
