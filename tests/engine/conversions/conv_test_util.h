#ifndef TESTS_ENGINE_CONVERSIONS_CONV_TEST_UTIL_H
#define TESTS_ENGINE_CONVERSIONS_CONV_TEST_UTIL_H

// Synthetic profile images for the conversion tests: a header with the
// device class, colour space and PCS asked for, and tags built from plain
// values (stored big-endian, as in a file).

#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/conversions/chain.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

namespace convtest {

inline uint32_t sig(const char *s)
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint8_t)s[3];
}

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

inline int32_t s15(double v) { return (int32_t)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); }

// Type signature, 4 zero bytes, body.
inline std::vector<uint8_t> tagBytes(const char *type, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> t(8, 0);
    put32(t, 0, sig(type));
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

inline std::vector<uint8_t> curveTag(const std::vector<uint16_t> &entries)
{
    std::vector<uint8_t> body(4 + 2 * entries.size(), 0);
    put32(body, 0, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        put16(body, 4 + 2 * i, entries[i]);
    return tagBytes("curv", body);
}

inline std::vector<uint8_t> xyzTag(double x, double y, double z)
{
    std::vector<uint8_t> body(12, 0);
    put32(body, 0, (uint32_t)s15(x));
    put32(body, 4, (uint32_t)s15(y));
    put32(body, 8, (uint32_t)s15(z));
    return tagBytes("XYZ ", body);
}

// Plain description of a lut8 or lut16 table: tables as 16-bit values
// (bytes for a lut8).
struct Lut {
    int inputs = 3, outputs = 3, grid = 2;
    int inputEntries = 2, outputEntries = 2; // lut16 only; a lut8 has 256
    std::vector<uint16_t> inputTables;       // inputs x entries
    std::vector<uint16_t> clut;              // outputs x grid^inputs
    std::vector<uint16_t> outputTables;      // outputs x entries
};

inline size_t gridNodes(int inputs, int grid)
{
    size_t n = 1;
    for (int i = 0; i < inputs; i++)
        n *= (size_t)grid;
    return n;
}

// Identity tables for the given shape and a grid filled with `value`.
inline Lut identityLut(int inputs, int outputs, int grid, bool eightBit, uint16_t value = 0x8000,
                       int entries = 2)
{
    Lut l;
    l.inputs = inputs;
    l.outputs = outputs;
    l.grid = grid;
    int n = eightBit ? 256 : entries;
    l.inputEntries = l.outputEntries = n;
    for (int t = 0; t < inputs; t++)
        for (int j = 0; j < n; j++)
            l.inputTables.push_back((uint16_t)(eightBit ? j : j * 65535 / (n - 1)));
    l.clut.assign(gridNodes(inputs, grid) * outputs, value);
    for (int t = 0; t < outputs; t++)
        for (int j = 0; j < n; j++)
            l.outputTables.push_back((uint16_t)(eightBit ? j : j * 65535 / (n - 1)));
    return l;
}

inline std::vector<uint8_t> lutHead(const Lut &l)
{
    std::vector<uint8_t> body(40, 0);
    body[0] = (uint8_t)l.inputs;
    body[1] = (uint8_t)l.outputs;
    body[2] = (uint8_t)l.grid;
    for (int k = 0; k < 9; k++)
        put32(body, 4 + 4 * k, k % 4 == 0 ? 0x10000u : 0u);
    return body;
}

inline std::vector<uint8_t> lut8Tag(const Lut &l)
{
    std::vector<uint8_t> body = lutHead(l);
    for (auto *part : {&l.inputTables, &l.clut, &l.outputTables})
        for (uint16_t v : *part)
            body.push_back((uint8_t)v);
    return tagBytes("mft1", body);
}

inline std::vector<uint8_t> lut16Tag(const Lut &l)
{
    std::vector<uint8_t> body = lutHead(l);
    body.resize(44, 0);
    put16(body, 40, (uint16_t)l.inputEntries);
    put16(body, 42, (uint16_t)l.outputEntries);
    for (auto *part : {&l.inputTables, &l.clut, &l.outputTables})
        for (uint16_t v : *part) {
            body.push_back((uint8_t)(v >> 8));
            body.push_back((uint8_t)v);
        }
    return tagBytes("mft2", body);
}

struct Tag {
    std::string sig;
    std::vector<uint8_t> bytes;
};

struct Header {
    const char *deviceClass = "prtr";
    const char *colorSpace = "CMYK";
    const char *pcs = "Lab ";
    uint32_t version = 0x02100000;
    uint32_t intent = 0;
    const char *creator = nullptr; // the header's creator signature, or none
};

// A profile image: header, directory, tags at 4-byte boundaries.
inline std::vector<uint8_t> makeProfile(const Header &h, const std::vector<Tag> &tags)
{
    std::vector<uint8_t> b(132 + 12 * tags.size(), 0);
    put32(b, 8, h.version);
    put32(b, 12, sig(h.deviceClass));
    put32(b, 16, sig(h.colorSpace));
    put32(b, 20, sig(h.pcs));
    put32(b, 36, sig("acsp"));
    put32(b, 64, h.intent);
    if (h.creator != nullptr)
        put32(b, 80, sig(h.creator));
    put32(b, 68, 0x0000F6D6);
    put32(b, 72, 0x00010000);
    put32(b, 76, 0x0000D32D);
    put32(b, 128, (uint32_t)tags.size());
    for (size_t i = 0; i < tags.size(); i++) {
        while (b.size() % 4)
            b.push_back(0);
        put32(b, 132 + 12 * i, sig(tags[i].sig.c_str()));
        put32(b, 136 + 12 * i, (uint32_t)b.size());
        put32(b, 140 + 12 * i, (uint32_t)tags[i].bytes.size());
        b.insert(b.end(), tags[i].bytes.begin(), tags[i].bytes.end());
    }
    while (b.size() % 4)
        b.push_back(0);
    put32(b, 0, (uint32_t)b.size());
    return b;
}

struct ProfileCloser {
    void operator()(ICCProfile *p) const { ICC_Close(&p); }
};
using ProfilePtr = std::unique_ptr<ICCProfile, ProfileCloser>;

struct ChainCloser {
    void operator()(ICCMultiConversion *c) const { icc_freeMultiConversion(&c); }
};
using ChainPtr = std::unique_ptr<ICCMultiConversion, ChainCloser>;

// Ghostscript's installed profiles.
inline const char kGhostscript[] = "/usr/share/color/icc/ghostscript/";

inline ProfilePtr openFile(const std::string &path)
{
    return ProfilePtr(ICC_Open(path.c_str()));
}

// A profile of the tests' data folder, by its path below it.
inline ProfilePtr openData(const char *relative)
{
    std::string path = std::string(QUILLAR_TEST_DATA) + "/" + relative;
    return ProfilePtr(ICC_Open(path.c_str()));
}

// The A2B0 table of a link when it is a lut16, else null.
inline const ICCLut16Type *a2b0(ICCProfile *link)
{
    int index = ICC_LoadTag(link, sig("A2B0"));
    if (index < 0)
        return nullptr;
    const ICCLut16Type *lut = (const ICCLut16Type *)link->tagData[index];
    return lut != nullptr && lut->sig == ICC_TYPE_LUT16 ? lut : nullptr;
}

// Progress calls of one link build, recorded by recordProgress (the status's
// user value must be kProgressUser). The answer asks to stop at call number
// stopAt and at any percent of stopAtOrAbove or more.
struct Progress {
    std::vector<int> percents;
    int stopAt = -1;
    int stopAtOrAbove = 1000;
};
inline Progress *g_progress = nullptr;
inline constexpr uint32_t kProgressUser = 0xC0FFEE;

inline int recordProgress(int percent, uint32_t user)
{
    EXPECT_EQ(user, kProgressUser);
    g_progress->percents.push_back(percent);
    if ((int)g_progress->percents.size() - 1 == g_progress->stopAt)
        return 1;
    return percent >= g_progress->stopAtOrAbove ? 1 : 0;
}

inline ProfilePtr openImage(const std::vector<uint8_t> &image)
{
    return ProfilePtr(ICC_OpenBufferSized(image.data(), (uint32_t)image.size()));
}

// Every .icc / .icm file below a folder, sorted.
inline std::vector<std::string> profilesBelow(const char *folder)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".icc" || ext == ".icm")
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace convtest

#endif
