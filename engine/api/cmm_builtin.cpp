// The three RGB profiles held inside the engine, as complete ICC version 2
// images: 1103 "ZUDORI" (the engine's default RGB space), 1104 "sRGB (PC)"
// and 1105 "Adobe RGB (1998)".
//
// Each image is laid out once, on first use, from the values below into a
// constant buffer: header, tag directory, then the tag data in directory
// order at 4-byte boundaries (tags that share data share one block).

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/api/cmm_internal.h"
#include "engine/api/cmm_profile.h"

namespace {

uint32_t sig(const char *s)
{
    return ICC_SIG(s[0], s[1], s[2], s[3]);
}

struct Writer {
    std::vector<uint8_t> bytes;

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v)
    {
        u8((uint8_t)(v >> 8));
        u8((uint8_t)v);
    }
    void u32(uint32_t v)
    {
        u16((uint16_t)(v >> 16));
        u16((uint16_t)v);
    }
    void text(const char *s, size_t n) { bytes.insert(bytes.end(), s, s + n); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void align4()
    {
        while (bytes.size() % 4 != 0)
            u8(0);
    }
    void put32At(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; k++)
            bytes[at + k] = (uint8_t)(v >> (24 - 8 * k));
    }
};

// An s15Fixed16 number of a value given to six decimals: the stored number
// is the one nearest to value x 65536.
int32_t fixed(double value)
{
    return (int32_t)lround(value * 65536.0);
}

std::vector<uint8_t> xyzTag(const double v[3])
{
    Writer w;
    w.u32(sig("XYZ "));
    w.u32(0);
    for (int k = 0; k < 3; k++)
        w.u32((uint32_t)fixed(v[k]));
    return w.bytes;
}

std::vector<uint8_t> textTag(const char *text)
{
    Writer w;
    w.u32(sig("text"));
    w.u32(0);
    w.text(text, strlen(text) + 1);
    return w.bytes;
}

// textDescription: the ASCII part with its terminator; the Unicode part
// (language code 0) holds U+FEFF, the text and a terminating zero when
// `unicode` is set, else nothing; the ScriptCode part is empty.
std::vector<uint8_t> descTag(const char *text, bool unicode)
{
    size_t n = strlen(text);
    Writer w;
    w.u32(sig("desc"));
    w.u32(0);
    w.u32((uint32_t)n + 1);
    w.text(text, n + 1);
    w.u32(0);
    if (unicode) {
        w.u32((uint32_t)n + 2);
        w.u16(0xFEFF);
        for (size_t i = 0; i < n; i++)
            w.u16((uint8_t)text[i]);
        w.u16(0);
    } else {
        w.u32(0);
    }
    w.u16(0);
    w.u8(0);
    w.zeros(67);
    return w.bytes;
}

// 1024 entries: 65535 x sRGB(i / 1023) rounded, sRGB(x) = x / 12.92 up to
// 0.04045, else ((x + 0.055) / 1.055)^2.4.
std::vector<uint8_t> srgbCurveTag()
{
    Writer w;
    w.u32(sig("curv"));
    w.u32(0);
    w.u32(1024);
    for (int i = 0; i < 1024; i++) {
        double x = i / 1023.0;
        double y = x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
        w.u16((uint16_t)lround(65535.0 * y));
    }
    return w.bytes;
}

// A 'curv' with one entry: a gamma as u8Fixed8.
std::vector<uint8_t> gammaTag(uint16_t gamma)
{
    Writer w;
    w.u32(sig("curv"));
    w.u32(0);
    w.u32(1);
    w.u16(gamma);
    return w.bytes;
}

struct Header {
    const char *cmm;
    uint32_t version;
    uint16_t date[6];
    const char *platform;
    const char *manufacturer;
    uint32_t model;
    double illuminant[3];
    const char *creator;
};

struct Tag {
    const char *sig;
    std::vector<uint8_t> data;  // empty: shares the data of `sharesWith`
    const char *sharesWith;
};

std::vector<uint8_t> layOut(const Header &h, const std::vector<Tag> &tags)
{
    Writer w;
    w.u32(0);  // size, set below
    w.u32(sig(h.cmm));
    w.u32(h.version);
    w.u32(sig("mntr"));
    w.u32(sig("RGB "));
    w.u32(sig("XYZ "));
    for (uint16_t d : h.date)
        w.u16(d);
    w.u32(ICC_MAGIC);
    w.u32(sig(h.platform));
    w.u32(0);  // flags
    w.u32(sig(h.manufacturer));
    w.u32(h.model);
    w.zeros(8);  // attributes
    w.u32(0);    // rendering intent
    for (double v : h.illuminant)
        w.u32((uint32_t)fixed(v));
    w.u32(sig(h.creator));
    w.zeros(16 + 28);  // profile ID, reserved
    w.u32((uint32_t)tags.size());
    size_t directory = w.bytes.size();
    w.zeros(12 * tags.size());

    std::vector<uint32_t> offset(tags.size()), size(tags.size());
    for (size_t i = 0; i < tags.size(); i++) {
        if (tags[i].data.empty()) {
            for (size_t j = 0; j < i; j++)
                if (strcmp(tags[j].sig, tags[i].sharesWith) == 0) {
                    offset[i] = offset[j];
                    size[i] = size[j];
                }
        } else {
            w.align4();
            offset[i] = (uint32_t)w.bytes.size();
            size[i] = (uint32_t)tags[i].data.size();
            w.bytes.insert(w.bytes.end(), tags[i].data.begin(), tags[i].data.end());
        }
        w.put32At(directory + 12 * i, sig(tags[i].sig));
        w.put32At(directory + 12 * i + 4, offset[i]);
        w.put32At(directory + 12 * i + 8, size[i]);
    }
    w.align4();
    w.put32At(0, (uint32_t)w.bytes.size());
    return w.bytes;
}

struct MatrixProfile {
    const char *description;
    const char *copyright;
    uint16_t date[6];
    double red[3], green[3], blue[3], white[3];
};

// 1103 and 1104: one sRGB curve shared by the three TRC tags.
std::vector<uint8_t> kvtProfile(const MatrixProfile &p)
{
    static const double black[3] = {0, 0, 0};
    Header h = {"Lino", 0x02000000,  {p.date[0], p.date[1], p.date[2], p.date[3], p.date[4], p.date[5]},
                "MSFT", "KVT ",      sig("KVT "),
                {0.964188, 1.0, 0.824890}, "KVT "};
    return layOut(h, {{"bTRC", srgbCurveTag(), nullptr},
                      {"bXYZ", xyzTag(p.blue), nullptr},
                      {"bkpt", xyzTag(black), nullptr},
                      {"cprt", textTag(p.copyright), nullptr},
                      {"desc", descTag(p.description, true), nullptr},
                      {"gTRC", {}, "bTRC"},
                      {"gXYZ", xyzTag(p.green), nullptr},
                      {"rTRC", {}, "bTRC"},
                      {"rXYZ", xyzTag(p.red), nullptr},
                      {"wtpt", xyzTag(p.white), nullptr}});
}

std::vector<uint8_t> makeZudori()
{
    MatrixProfile p = {"ZUDORI",
                       "Copyright (c) 2001 KVT. ZUDORI RGB colour space.",
                       {2001, 1, 23, 10, 53, 11},
                       {0.469025, 0.253128, 0.022339},
                       {0.356491, 0.684235, 0.109253},
                       {0.138657, 0.062622, 0.693298},
                       {0.964203, 1.0, 0.824890}};
    return kvtProfile(p);
}

std::vector<uint8_t> makeSrgbPc()
{
    MatrixProfile p = {"sRGB (PC)",
                       "Copyright International Electrotechnical Commission",
                       {2001, 1, 23, 10, 32, 8},
                       {0.439133, 0.224518, 0.013031},
                       {0.389664, 0.723328, 0.094284},
                       {0.135406, 0.052139, 0.717575},
                       {0.950455, 1.0, 1.089050}};
    return kvtProfile(p);
}

std::vector<uint8_t> makeAdobeRgb()
{
    static const double white[3] = {0.950455, 1.0, 1.089050};
    static const double black[3] = {0, 0, 0};
    static const double red[3] = {0.609741, 0.311111, 0.019470};
    static const double green[3] = {0.205276, 0.625671, 0.060867};
    static const double blue[3] = {0.149185, 0.063217, 0.744568};
    const uint16_t gamma = 563;  // 2.19921875
    Header h = {"ADBE", 0x02100000, {2000, 8, 11, 19, 51, 59}, "APPL", "none", 0,
                {0.964203, 1.0, 0.824905}, "ADBE"};
    return layOut(h, {{"cprt", textTag("Copyright 2000 Adobe Systems Incorporated"), nullptr},
                      {"desc", descTag("Adobe RGB (1998)", false), nullptr},
                      {"wtpt", xyzTag(white), nullptr},
                      {"bkpt", xyzTag(black), nullptr},
                      {"rTRC", gammaTag(gamma), nullptr},
                      {"gTRC", gammaTag(gamma), nullptr},
                      {"bTRC", gammaTag(gamma), nullptr},
                      {"rXYZ", xyzTag(red), nullptr},
                      {"gXYZ", xyzTag(green), nullptr},
                      {"bXYZ", xyzTag(blue), nullptr}});
}

}  // namespace

const uint8_t *cmm_builtInProfileImage(int32_t id, uint32_t *length)
{
    const std::vector<uint8_t> *image = nullptr;
    try {
        switch (id) {
        case CMM_BUILTIN_ZUDORI: {
            static const std::vector<uint8_t> zudori = makeZudori();
            image = &zudori;
            break;
        }
        case CMM_BUILTIN_SRGB_PC: {
            static const std::vector<uint8_t> srgb = makeSrgbPc();
            image = &srgb;
            break;
        }
        case CMM_BUILTIN_ADOBE_RGB: {
            static const std::vector<uint8_t> adobe = makeAdobeRgb();
            image = &adobe;
            break;
        }
        default:
            break;
        }
    } catch (...) {
        image = nullptr;  // out of memory: tried again on the next call
    }
    if (length != NULL)
        *length = image != nullptr ? (uint32_t)image->size() : 0;
    return image != nullptr ? image->data() : NULL;
}
