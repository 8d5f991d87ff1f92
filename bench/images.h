#ifndef BENCH_IMAGES_H
#define BENCH_IMAGES_H

// The pixel buffers the transform benchmarks share: 4096 x 4096 pixels (16
// megapixels), each made once per process when first used.
//   random  every sample drawn at random: no two neighbours alike, the
//           worst case for caches of recent colours;
//   smooth  slow gradients with gentle waves, where neighbouring pixels are
//           often equal or repeat colours, as in photographs;
//   noisy   the smooth image with every sample moved at random by up to 8
//           codes of 255 either way (a scanned or photographed image's
//           grain): neighbours are seldom equal, but the colours of a
//           region stay close and repeat now and then.
// RGB images hold three samples per pixel, CMYK images four; a 16-bit
// smooth image is the 8-bit one times 257, a 16-bit noisy image the 16-bit
// smooth one moved by up to 2056 codes of 65535 either way. Scratch
// buffers of four samples per pixel take the outputs.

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

enum Image { Random = 0, Smooth = 1, Noisy = 2, ImageCount = 3 };

inline const char *imageName(int image)
{
    return image == Random ? "random" : image == Smooth ? "smooth" : "noisy";
}

// A profile of the test fixtures, found from the benchmarks' data folder
// (an absolute path the build gives), wherever the program is started.
inline std::string fixtureProfile(const char *name)
{
    return std::string(QUILLAR_BENCH_DATA) + "/../../tests/data/profiles/" + name;
}

// The smooth image's samples at (x, y): R, G, B and its CMYK twin (the
// inverted RGB with 60 % of the least ink as K).
inline void smoothPixel(int x, int y, uint8_t rgb[3], uint8_t cmyk[4])
{
    auto clampByte = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
    const double w = 24.0 * std::sin(x / 300.0) * std::cos(y / 410.0);
    rgb[0] = clampByte(x / 16.0 + w);
    rgb[1] = clampByte(y / 16.0 - w);
    rgb[2] = clampByte((x + y) / 32.0 + w / 2);
    uint8_t least = 255;
    for (int c = 0; c < 3; c++) {
        cmyk[c] = (uint8_t)(255 - rgb[c]);
        least = std::min<uint8_t>(least, cmyk[c]);
    }
    cmyk[3] = clampByte(least * 0.6);
}

// One image of `channels` samples per pixel (3 or 4) and T = uint8_t or
// uint16_t, made on first use and kept for the process. Each image has a
// generator of its own, so an image is the same whichever is made first.
template <class T>
const std::vector<T> &image(int which, int channels)
{
    static std::vector<T> made[ImageCount][2];
    std::vector<T> &v = made[which][channels == 4];
    if (!v.empty())
        return v;
    const bool wide = sizeof(T) == 2;
    std::mt19937_64 rng(2024 + 10 * which + channels + (wide ? 100 : 0));
    v.resize(kPixels * channels);
    if (which == Random) {
        for (T &x : v)
            x = (T)rng();
        return v;
    }
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < kSide; x++) {
            uint8_t rgb[3], cmyk[4];
            smoothPixel(x, y, rgb, cmyk);
            const uint8_t *p = channels == 4 ? cmyk : rgb;
            for (int c = 0; c < channels; c++)
                v[((size_t)y * kSide + x) * channels + c] = (T)(wide ? p[c] * 257 : p[c]);
        }
    if (which == Noisy) {
        // Grain: a uniform draw of -8..8 codes (-2056..2056 at 16 bits).
        const int reach = wide ? 2056 : 8, top = wide ? 65535 : 255;
        for (T &s : v) {
            const int x = (int)s + (int)(rng() % (2 * reach + 1)) - reach;
            s = (T)(x < 0 ? 0 : x > top ? top : x);
        }
    }
    return v;
}

inline const std::vector<uint8_t> &image8(int which, int channels) { return image<uint8_t>(which, channels); }
inline const std::vector<uint16_t> &image16(int which, int channels) { return image<uint16_t>(which, channels); }

// Scratch buffers of four samples per pixel for the outputs (index 0..2).
inline std::vector<uint8_t> &out8(int index)
{
    static std::vector<uint8_t> buffers[3];
    if (buffers[index].empty())
        buffers[index].assign(kPixels * 4, 0);
    return buffers[index];
}

inline std::vector<uint16_t> &out16(int index)
{
    static std::vector<uint16_t> buffers[3];
    if (buffers[index].empty())
        buffers[index].assign(kPixels * 4, 0);
    return buffers[index];
}

} // namespace bench

#endif
