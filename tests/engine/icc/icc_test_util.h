#ifndef TESTS_ENGINE_ICC_ICC_TEST_UTIL_H
#define TESTS_ENGINE_ICC_ICC_TEST_UTIL_H

// Helpers of the container and serialiser tests: synthetic profile images,
// whole-file reads and the list of installed system profiles.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/icc/icc.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"

namespace icctest {

// Closes the profile when the test leaves its scope.
struct ProfileCloser {
    ICCProfile *p;
    ~ProfileCloser() { ICC_Close(&p); }
};

// Frees a block the engine allocated (a decoded tag, a record) at the end of
// its scope.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
using Block = std::unique_ptr<void, FreeDeleter>;

// Decodes stored tag bytes through the type table from an exactly sized
// heap copy, so that a read past the end is caught by the address
// sanitizer.
inline Block load(const uint8_t *bytes, size_t size, uint32_t *decodedSize = nullptr)
{
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    if (size)
        memcpy(copy, bytes, size);
    uint32_t dummy = 0;
    Block f(icc_LoadTagType(copy, (uint32_t)size, decodedSize ? decodedSize : &dummy));
    free(copy);
    return f;
}

inline Block load(const std::vector<uint8_t> &b, uint32_t *decodedSize = nullptr)
{
    return load(b.data(), b.size(), decodedSize);
}

// Takes over a text the engine returned.
inline std::string take(char *text)
{
    if (text == NULL)
        return "<null>";
    std::string s(text);
    free(text);
    return s;
}

// The stored image of a profile; bytes the packer leaves unwritten show
// as 0xEE.
inline std::vector<uint8_t> pack(ICCProfile *p)
{
    std::vector<uint8_t> out(icc_GetPackedSize(p), 0xEE);
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(icc_PackProfile(p, out.data(), (uint32_t)out.size()), 0);
    return out;
}

// The stored bytes of a decoded tag; filled with a marker first so that
// unwritten bytes show.
inline std::vector<uint8_t> restore(const void *form, uint32_t size)
{
    std::vector<uint8_t> out(size, 0xA5);
    EXPECT_EQ(icc_RestoreTagType(out.data(), form, size), 0);
    return out;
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

inline uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

inline uint32_t sig(const char *s)
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 |
           (uint32_t)(uint8_t)s[2] << 8 | (uint8_t)s[3];
}

// Stored bytes of a tag: type signature, 4 zero bytes, then the body.
inline std::vector<uint8_t> tagBytes(const char *type, const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> t(8, 0);
    put32(t, 0, sig(type));
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

inline std::vector<uint8_t> textTag(const std::string &text)
{
    std::vector<uint8_t> body(text.begin(), text.end());
    body.push_back(0);
    return tagBytes("text", body);
}

inline std::vector<uint8_t> curveTag(const std::vector<uint16_t> &entries)
{
    std::vector<uint8_t> body(4 + 2 * entries.size(), 0);
    put32(body, 0, (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++)
        put16(body, 4 + 2 * i, entries[i]);
    return tagBytes("curv", body);
}

struct TagSpec {
    const char *sig;
    std::vector<uint8_t> bytes;
    int shareWith = -1;  // store no data; point at this earlier entry's bytes
};

// A profile image laid out as the serialiser lays it out: header,
// directory, then each tag at a 4-byte boundary with zero padding.
inline std::vector<uint8_t> makeProfile(const std::vector<TagSpec> &tags,
                                        uint32_t version = 0x02100000,
                                        const char *colorSpace = "RGB ")
{
    size_t count = tags.size();
    std::vector<uint8_t> b(132 + 12 * count, 0);
    put32(b, 4, sig("lcms"));
    put32(b, 8, version);
    put32(b, 12, sig("mntr"));
    put32(b, 16, sig(colorSpace));
    put32(b, 20, sig("XYZ "));
    put16(b, 24, 2020);
    put16(b, 26, 5);
    put16(b, 28, 17);
    put16(b, 30, 13);
    put16(b, 32, 45);
    put16(b, 34, 30);
    put32(b, 36, sig("acsp"));
    put32(b, 40, sig("APPL"));
    put32(b, 68, 0x0000F6D6);
    put32(b, 72, 0x00010000);
    put32(b, 76, 0x0000D32D);
    put32(b, 128, (uint32_t)count);
    std::vector<uint32_t> offsets(count);
    for (size_t i = 0; i < count; i++) {
        uint32_t offset;
        if (tags[i].shareWith >= 0) {
            offset = offsets[tags[i].shareWith];
        } else {
            while (b.size() % 4)
                b.push_back(0);
            offset = (uint32_t)b.size();
            b.insert(b.end(), tags[i].bytes.begin(), tags[i].bytes.end());
        }
        offsets[i] = offset;
        put32(b, 132 + 12 * i, sig(tags[i].sig));
        put32(b, 136 + 12 * i, offset);
        size_t size = tags[i].shareWith >= 0 ? tags[tags[i].shareWith].bytes.size()
                                             : tags[i].bytes.size();
        put32(b, 140 + 12 * i, (uint32_t)size);
    }
    while (b.size() % 4)
        b.push_back(0);
    put32(b, 0, (uint32_t)b.size());
    return b;
}

inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

inline const char *systemProfileFolder() { return "/usr/share/color/icc"; }

// Every .icc / .icm file below the system profile folder, sorted.
inline std::vector<std::string> systemProfiles()
{
    std::vector<std::string> found;
    std::error_code ec;
    if (!std::filesystem::is_directory(systemProfileFolder(), ec))
        return found;
    for (auto it = std::filesystem::recursive_directory_iterator(systemProfileFolder(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        for (char &c : ext)
            c = (char)std::tolower((unsigned char)c);
        if (ext == ".icc" || ext == ".icm")
            found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A fresh empty folder for one test's files.
inline std::string scratchFolder(const std::string &name)
{
    std::filesystem::path p = std::filesystem::temp_directory_path() /
                              ("quillar-icc-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

}  // namespace icctest

#endif
