#ifndef TESTS_ENGINE_API_PROFILE_TEST_UTIL_H
#define TESTS_ENGINE_API_PROFILE_TEST_UTIL_H

// Helpers of the profile-handle tests: handle ownership, saving to a byte
// vector, the installed system profiles, Little CMS handles and an MD5
// computed outside the engine.

#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <math.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "tests/engine/icc/icc_test_util.h"

namespace apitest {

// Closes the handle at the end of the scope.
struct Handle {
    ICCProfile *p = nullptr;
    Handle() = default;
    explicit Handle(ICCProfile *profile) : p(profile) {}
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { CMM_CloseProfile(&p); }
    ICCProfile *get() const { return p; }
    operator ICCProfile *() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

inline constexpr char kDefaultCmyk[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
inline constexpr char kSrgb[] = "/usr/share/color/icc/ghostscript/srgb.icc";
inline constexpr float kD50[3] = {0.9642f, 1.0f, 0.8249f};

inline const uint32_t kDesc = icctest::sig("desc");
inline const uint32_t kWtpt = icctest::sig("wtpt");
inline const uint32_t kCprt = icctest::sig("cprt");

// Euclidean distance of two Lab colours.
inline double deltaE(const float a[3], const float b[3])
{
    return sqrt((double)(a[0] - b[0]) * (a[0] - b[0]) + (double)(a[1] - b[1]) * (a[1] - b[1]) +
                (double)(a[2] - b[2]) * (a[2] - b[2]));
}

// A handle on a profile image in memory (NULL when the engine refuses it).
inline ICCProfile *openImage(const std::vector<uint8_t> &image)
{
    return CMM_OpenProfileFromMemorySized(image.data(), (uint32_t)image.size());
}

// An XYZ tag of three s15Fixed16 numbers.
inline std::vector<uint8_t> xyzBytes(int32_t x, int32_t y, int32_t z)
{
    std::vector<uint8_t> body(12);
    icctest::put32(body, 0, (uint32_t)x);
    icctest::put32(body, 4, (uint32_t)y);
    icctest::put32(body, 8, (uint32_t)z);
    return icctest::tagBytes("XYZ ", body);
}

struct LcmsProfile {
    cmsHPROFILE h = nullptr;
    explicit LcmsProfile(const std::vector<uint8_t> &bytes)
        : h(cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size()))
    {
    }
    explicit LcmsProfile(const std::string &path) : h(cmsOpenProfileFromFile(path.c_str(), "r")) {}
    LcmsProfile(const LcmsProfile &) = delete;
    LcmsProfile &operator=(const LcmsProfile &) = delete;
    ~LcmsProfile()
    {
        if (h != nullptr)
            cmsCloseProfile(h);
    }
};

// The serialised profile, empty when saving fails.
inline std::vector<uint8_t> saved(ICCProfile *profile)
{
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    if (CMM_SaveProfileToMemory(profile, &buffer, &size) != 0)
        return {};
    std::vector<uint8_t> bytes(buffer, buffer + size);
    CMM_FreeMemory(&buffer);
    return bytes;
}

// The tag's bytes through CMM_GetTagRaw, empty on failure.
inline std::vector<uint8_t> rawTag(ICCProfile *profile, uint32_t sig)
{
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    if (CMM_GetTagRaw(profile, sig, &buffer, &size) != 0)
        return {};
    std::vector<uint8_t> bytes(buffer, buffer + size);
    free(buffer);
    return bytes;
}

// Every .icc / .icm file in the two system profile folders, sorted.
inline std::vector<std::string> systemProfilePaths()
{
    std::vector<std::string> found;
    for (const char *folder : {"/usr/share/color/icc", "/usr/share/color/argyll/ref"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            std::string ext = it->path().extension().string();
            for (char &c : ext)
                c = (char)std::tolower((unsigned char)c);
            if (ext == ".icc" || ext == ".icm")
                found.push_back(it->path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// MD5 of the bytes by the system's md5sum program (independent of the
// engine's own MD5), as 16 bytes; empty when the program cannot be run.
inline std::vector<uint8_t> externalMd5(const std::vector<uint8_t> &bytes)
{
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("quillar-api-md5-" + std::to_string(::getpid()));
    icctest::writeFile(file.string(), bytes);
    std::vector<uint8_t> digest;
    std::string command = "md5sum '" + file.string() + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe != nullptr) {
        char hex[33] = {0};
        if (fread(hex, 1, 32, pipe) == 32) {
            for (int i = 0; i < 16; i++) {
                unsigned value = 0;
                sscanf(hex + 2 * i, "%2x", &value);
                digest.push_back((uint8_t)value);
            }
        }
        pclose(pipe);
    }
    std::filesystem::remove(file);
    return digest;
}

// The profile ID of serialised bytes as the ICC defines it: MD5 with the
// profile flags (44..47), rendering intent (64..67) and ID (84..99) zeroed.
inline std::vector<uint8_t> expectedProfileId(std::vector<uint8_t> bytes)
{
    std::fill(bytes.begin() + 44, bytes.begin() + 48, 0);
    std::fill(bytes.begin() + 64, bytes.begin() + 68, 0);
    std::fill(bytes.begin() + 84, bytes.begin() + 100, 0);
    return externalMd5(bytes);
}

// A handle that describes only a PDF CIE-based Lab colour space, made the
// way the engine makes one: a record with no header and a Lab block.
inline ICCProfile *makePdfLabHandle(const float white[3])
{
    ICCProfile *profile = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ICCPdfLab *lab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    memcpy(lab->white, white, sizeof lab->white);
    lab->black[1] = 0.01f;
    lab->range[0] = 0;
    lab->range[1] = 65535;
    lab->range[2] = 100;
    lab->range[3] = 60000;
    profile->pdfLab = lab;
    return profile;
}

}  // namespace apitest

#endif
