#ifndef BENCH_IMAGES_H
#define BENCH_IMAGES_H

// The pixel buffers the transform benchmarks share: 4096 x 4096 pixels (16
// megapixels), made once per process on first use.
//   random  every sample drawn at random: no two neighbours alike, the
//           worst case for caches of recent colours;
//   smooth  slow gradients with gentle waves, where neighbouring pixels are
//           often equal or repeat colours, as in photographs.
// RGB buffers hold three samples per pixel, CMYK buffers four; the 16-bit
// smooth buffer is the 8-bit one times 257. Scratch buffers of four samples
// per pixel take the outputs.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

constexpr int kSide = 4096;
constexpr size_t kPixels = (size_t)kSide * kSide;

enum Image { Random = 0, Smooth = 1 };

// A profile of the test fixtures, found from this file's own path.
inline std::string fixtureProfile(const char *name)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/data/profiles/" + name;
}

struct Images {
    std::vector<uint8_t> rgb8[2], cmyk8[2];
    std::vector<uint16_t> rgb16[2];
    std::vector<uint8_t> out8[3];
    std::vector<uint16_t> out16[3];

    Images()
    {
        std::mt19937_64 rng(2024);
        rgb8[Random].resize(kPixels * 3);
        cmyk8[Random].resize(kPixels * 4);
        rgb16[Random].resize(kPixels * 3);
        for (auto &b : rgb8[Random])
            b = (uint8_t)rng();
        for (auto &b : cmyk8[Random])
            b = (uint8_t)rng();
        for (auto &w : rgb16[Random])
            w = (uint16_t)rng();
        rgb8[Smooth].resize(kPixels * 3);
        cmyk8[Smooth].resize(kPixels * 4);
        rgb16[Smooth].resize(kPixels * 3);
        auto clampByte = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++) {
                const size_t p = (size_t)y * kSide + x;
                const double w = 24.0 * std::sin(x / 300.0) * std::cos(y / 410.0);
                const uint8_t rgb[3] = {clampByte(x / 16.0 + w), clampByte(y / 16.0 - w),
                                        clampByte((x + y) / 32.0 + w / 2)};
                uint8_t least = 255;
                for (int c = 0; c < 3; c++) {
                    rgb8[Smooth][p * 3 + c] = rgb[c];
                    rgb16[Smooth][p * 3 + c] = (uint16_t)(rgb[c] * 257);
                    cmyk8[Smooth][p * 4 + c] = (uint8_t)(255 - rgb[c]);
                    least = std::min<uint8_t>(least, (uint8_t)(255 - rgb[c]));
                }
                cmyk8[Smooth][p * 4 + 3] = clampByte(least * 0.6);
            }
        for (auto &o : out8)
            o.assign(kPixels * 4, 0);
        for (auto &o : out16)
            o.assign(kPixels * 4, 0);
    }
};

inline Images &images()
{
    static Images im;
    return im;
}

} // namespace bench

#endif
