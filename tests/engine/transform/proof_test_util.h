#ifndef TESTS_ENGINE_TRANSFORM_PROOF_TEST_UTIL_H
#define TESTS_ENGINE_TRANSFORM_PROOF_TEST_UTIL_H

// A synthetic CMYK printer for the proofing tests: three block dyes and a
// black ink over linear RGB bands, D50 primaries, Lab PCS, stored as a
// 4-in 3-out lut16 with 9 grid points; and the proofing blocks the tests
// fill.

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "engine/transform/transform.h"

#include "tests/engine/conversions/conv_test_util.h"
#include "tests/engine/transform/kernel_test_util.h"

namespace prooftest {

// A zeroed proofing block, freed at the end of the scope.
using BlockPtr = kt::Owned<CMMProofBlock>;
inline BlockPtr newBlock()
{
    return BlockPtr((CMMProofBlock *)calloc(1, sizeof(CMMProofBlock)));
}

// The model's Lab of a device colour (0..1 per ink); `strength` scales the
// dyes so that two printers can differ.
inline void printerLab(double c, double m, double y, double k, double strength, double lab[3])
{
    const double r = (1 - 0.92 * strength * c) * (1 - 0.9 * k) * (1 - 0.05 * m);
    const double g = (1 - 0.9 * strength * m) * (1 - 0.9 * k) * (1 - 0.1 * c);
    const double b = (1 - 0.9 * strength * y) * (1 - 0.9 * k) * (1 - 0.05 * m);
    const double X = 0.4360747 * r + 0.3850649 * g + 0.1430804 * b;
    const double Y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b;
    const double Z = 0.0139322 * r + 0.0971045 * g + 0.7141733 * b;
    auto f = [](double t) { return t > 0.008856 ? cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    const double fx = f(X / 0.9642), fy = f(Y / 1.0), fz = f(Z / 0.8249);
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

inline uint16_t lab16(double v, int channel)
{
    double e = channel == 0 ? v * 652.8 : (v + 128.0) * 256.0;
    if (e < 0)
        e = 0;
    if (e > (channel == 0 ? 65280.0 : 65535.0))
        e = channel == 0 ? 65280.0 : 65535.0;
    return (uint16_t)(e + 0.5);
}

// The printer's A2Bx table (grid order: first input slowest).
inline convtest::Lut printerLut(double strength, int grid = 9)
{
    convtest::Lut l = convtest::identityLut(4, 3, grid, false);
    size_t n = 0;
    for (int c = 0; c < grid; c++)
        for (int m = 0; m < grid; m++)
            for (int y = 0; y < grid; y++)
                for (int k = 0; k < grid; k++) {
                    double lab[3];
                    const double s = grid - 1;
                    printerLab(c / s, m / s, y / s, k / s, strength, lab);
                    for (int ch = 0; ch < 3; ch++)
                        l.clut[n++] = lab16(lab[ch], ch);
                }
    return l;
}

// A CMYK printer profile image carrying the given AToB tags.
inline std::vector<uint8_t> printerProfile(double strength, std::vector<const char *> tags,
                                           const char *space = "CMYK")
{
    std::vector<convtest::Tag> list;
    std::vector<uint8_t> table = convtest::lut16Tag(printerLut(strength));
    for (const char *t : tags)
        list.push_back({t, table});
    convtest::Header h;
    h.colorSpace = space;
    return convtest::makeProfile(h, list);
}

} // namespace prooftest

#endif
