#ifndef TESTS_ENGINE_POSTSCRIPT_PS_TEST_UTIL_H
#define TESTS_ENGINE_POSTSCRIPT_PS_TEST_UTIL_H

// Helpers of the PostScript writer tests: reading a memory sink, running
// Ghostscript on a piece of PostScript, and reading back the XYZ that
// Ghostscript computed for a list of colours.
//
// Ghostscript converts CIE-based colour spaces through its own ICC colour
// management. psTestRenderXYZ renders one pixel per colour into a 16-bit
// TIFF whose output profile (tests/data/postscript/xyz_identity.icc) has
// the X, Y and Z axes as colorants and identity tone curves, so that each
// pixel's R, G, B is the colour's D50-relative X, Y, Z (values above 1.0
// are clipped there).

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/brain/outsink.h"

// The tests' data folder, its PostScript fixtures and Ghostscript's profiles.
inline const std::string kData = QUILLAR_TEST_DATA;
inline const std::string kFixtures = kData + "/postscript/";
inline const std::string kGs = "/usr/share/color/icc/ghostscript/";

inline bool contains(const std::string &text, const std::string &piece)
{
    return text.find(piece) != std::string::npos;
}

// The bytes held by a memory sink.
inline std::string psTestSinkText(OutSink *sink)
{
    int size = OutSinkGetSize(sink);
    if (size <= 0)
        return std::string();
    unsigned char *data = OutSinkCopyData(sink);
    std::string text(reinterpret_cast<const char *>(data), (size_t)size);
    free(data);
    return text;
}

inline std::string psTestReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool psTestHaveGs()
{
    return access("/usr/bin/gs", X_OK) == 0;
}

// A fresh temporary path with the given suffix (the file exists, empty).
inline std::string psTestTempPath(const char *suffix)
{
    char name[] = "/tmp/quillar_ps_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return std::string();
    close(fd);
    std::string path = std::string(name) + suffix;
    if (rename(name, path.c_str()) != 0) {
        unlink(name);
        return std::string();
    }
    return path;
}

struct PsTestGsRun {
    int status = -1;  // the exit status of gs, -1 when it could not run
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs "gs -q -dBATCH -dNOPAUSE <args> <file with psText>".
inline PsTestGsRun psTestRunGs(const std::string &psText, const std::string &args)
{
    PsTestGsRun run;
    std::string psPath = psTestTempPath(".ps");
    std::string errPath = psTestTempPath(".err");
    if (psPath.empty() || errPath.empty())
        return run;
    {
        std::ofstream ps(psPath, std::ios::binary);
        ps << psText;
    }
    std::string command = "/usr/bin/gs -q -dBATCH -dNOPAUSE " + args + " " + psPath + " 2>" +
                          errPath + " </dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe != NULL) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.err = psTestReadFile(errPath);
    unlink(psPath.c_str());
    unlink(errPath.c_str());
    return run;
}

// Loads a colour space (and optionally a rendering dictionary) in gs without
// an output device. Returns the run; a clean load has status 0, an empty
// error stream and "OK\n" on the output.
inline PsTestGsRun psTestLoadInGs(const std::string &colourSpace, const std::string &crd)
{
    std::string ps = "%!\n";
    if (!colourSpace.empty())
        ps += colourSpace + "\nsetcolorspace\n";
    if (!crd.empty())
        ps += crd + "\nsetcolorrendering\n";
    ps += "(OK\\n) print flush\n";
    return psTestRunGs(ps, "-dNODISPLAY");
}

// Reads the pixels of an uncompressed 16-bit RGB TIFF of one strip (as
// gs's tiff48nc device writes it). Empty on any surprise.
inline std::vector<uint16_t> psTestReadTiff48(const std::string &path, int width)
{
    std::string d = psTestReadFile(path);
    std::vector<uint16_t> none;
    if (d.size() < 8)
        return none;
    bool little = d[0] == 'I';
    auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > d.size())
            return 0;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(d.data()) + at;
        return little ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
    };
    size_t ifd = u32(4);
    uint32_t count = u16(ifd);
    uint32_t stripOffset = 0, bits = 0, compression = 1;
    for (uint32_t i = 0; i < count; i++) {
        size_t e = ifd + 2 + 12 * (size_t)i;
        uint32_t tag = u16(e), type = u16(e + 2);
        uint32_t value = type == 3 ? u16(e + 8) : u32(e + 8);
        if (tag == 273)
            stripOffset = value;
        else if (tag == 258)
            bits = u32(e + 4) == 1 ? value : u16(u32(e + 8));
        else if (tag == 259)
            compression = value;
    }
    size_t need = (size_t)stripOffset + (size_t)width * 6;
    if (bits != 16 || compression != 1 || stripOffset == 0 || need > d.size())
        return none;
    std::vector<uint16_t> pixels((size_t)width * 3);
    for (size_t k = 0; k < pixels.size(); k++)
        pixels[k] = (uint16_t)u16(stripOffset + 2 * k);
    return pixels;
}

// Sets the colour space, paints one pixel per colour (each colour has the
// space's component count) and returns the XYZ gs computed for each, or an
// empty list when gs fails (its error text goes to *err when given).
inline std::vector<std::array<double, 3>>
psTestRenderXYZ(const std::string &colourSpace, const std::vector<std::vector<double>> &colours,
                std::string *err = nullptr)
{
    std::vector<std::array<double, 3>> result;
    const int width = (int)colours.size();
    std::string tiff = psTestTempPath(".tif");
    if (width == 0 || tiff.empty())
        return result;
    std::string ps = "%!\n" + colourSpace + "\nsetcolorspace\n";
    char piece[64];
    for (int i = 0; i < width; i++) {
        for (double v : colours[(size_t)i]) {
            snprintf(piece, sizeof piece, "%.6f ", v);
            ps += piece;
        }
        snprintf(piece, sizeof piece, "setcolor %d 0 1 1 rectfill\n", i);
        ps += piece;
    }
    ps += "showpage\n";
    std::string args = "-sDEVICE=tiff48nc -r72 -dDEVICEWIDTHPOINTS=" + std::to_string(width) +
                       " -dDEVICEHEIGHTPOINTS=1 -dFIXEDMEDIA -sOutputICCProfile=" +
                       std::string(QUILLAR_TEST_DATA) +
                       "/postscript/xyz_identity.icc -sOutputFile=" + tiff;
    PsTestGsRun run = psTestRunGs(ps, args);
    if (err != nullptr)
        *err = run.err;
    std::vector<uint16_t> pixels;
    if (run.status == 0 && run.err.empty())
        pixels = psTestReadTiff48(tiff, width);
    unlink(tiff.c_str());
    if (pixels.empty())
        return result;
    for (int i = 0; i < width; i++)
        result.push_back({pixels[3 * (size_t)i] / 65535.0, pixels[3 * (size_t)i + 1] / 65535.0,
                          pixels[3 * (size_t)i + 2] / 65535.0});
    return result;
}

// Decodes the PostScript string literal whose "(" is at text[open]: its
// bytes, with the escapes \ddd, \(, \) and \\ undone. *end (when given)
// receives the position just after the closing ")". Empty and *end = npos
// when the string does not close.
inline std::string psTestDecodeString(const std::string &text, size_t open, size_t *end = nullptr)
{
    std::string bytes;
    if (end != nullptr)
        *end = std::string::npos;
    if (open >= text.size() || text[open] != '(')
        return bytes;
    int depth = 1;
    for (size_t i = open + 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n >= '0' && n <= '7') {
                int v = 0, k = 0;
                while (k < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                    v = v * 8 + (text[i + 1] - '0');
                    i++;
                    k++;
                }
                bytes.push_back((char)v);
            } else {
                bytes.push_back(n);
                i++;
            }
            continue;
        }
        if (c == '(')
            depth++;
        if (c == ')' && --depth == 0) {
            if (end != nullptr)
                *end = i + 1;
            return bytes;
        }
        bytes.push_back(c);
    }
    return std::string();
}

// Lengths of the successive string literals that start at or after `from`
// and before `to`, each opened right after `opener`.
inline std::vector<size_t> psTestStringLengths(const std::string &text, const std::string &opener,
                                               size_t from, size_t to)
{
    std::vector<size_t> lengths;
    size_t at = text.find(opener, from);
    while (at != std::string::npos && at < to) {
        size_t open = at + opener.size() - 1;
        size_t end;
        std::string bytes = psTestDecodeString(text, open, &end);
        if (end == std::string::npos)
            break;
        lengths.push_back(bytes.size());
        at = text.find(opener, end);
    }
    return lengths;
}

// A stored ICC profile image from a header's fields and a list of tags
// (signature, stored bytes). Rendering intent 0, D50 illuminant.
inline std::vector<uint8_t> psTestBuildProfile(uint32_t deviceClass, uint32_t colourSpace,
                                               uint32_t pcs, uint32_t version,
                                               const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &tags)
{
    auto put32 = [](std::vector<uint8_t> &v, size_t at, uint32_t x) {
        v[at] = (uint8_t)(x >> 24);
        v[at + 1] = (uint8_t)(x >> 16);
        v[at + 2] = (uint8_t)(x >> 8);
        v[at + 3] = (uint8_t)x;
    };
    size_t offset = 128 + 4 + 12 * tags.size();
    std::vector<uint8_t> image(offset, 0);
    put32(image, 128, (uint32_t)tags.size());
    for (size_t i = 0; i < tags.size(); i++) {
        while (image.size() % 4)
            image.push_back(0);
        put32(image, 132 + 12 * i, tags[i].first);
        put32(image, 136 + 12 * i, (uint32_t)image.size());
        put32(image, 140 + 12 * i, (uint32_t)tags[i].second.size());
        image.insert(image.end(), tags[i].second.begin(), tags[i].second.end());
    }
    while (image.size() % 4)
        image.push_back(0);
    put32(image, 0, (uint32_t)image.size());
    put32(image, 8, version);
    put32(image, 12, deviceClass);
    put32(image, 16, colourSpace);
    put32(image, 20, pcs);
    put32(image, 36, 0x61637370); // 'acsp'
    put32(image, 68, 63190);      // D50 illuminant, s15Fixed16
    put32(image, 72, 65536);
    put32(image, 76, 54061);
    return image;
}

// Big-endian pieces of stored tags.
inline void psTestAppend32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back((uint8_t)(x >> s));
}

inline void psTestAppend16(std::vector<uint8_t> &v, uint16_t x)
{
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}

// An 'XYZ ' tag of one triple (values as s15Fixed16 numbers).
inline std::vector<uint8_t> psTestXYZTag(double x, double y, double z)
{
    std::vector<uint8_t> v;
    psTestAppend32(v, 0x58595A20);
    psTestAppend32(v, 0);
    for (double c : {x, y, z})
        psTestAppend32(v, (uint32_t)(int32_t)(c * 65536.0 + (c < 0 ? -0.5 : 0.5)));
    return v;
}

// A PostScript evaluator of CIE-based colour spaces that follows the stages
// of the PostScript Language Reference (RangeDEF(G), DecodeDEF(G),
// RangeHIJ(K), Table, RangeABC, DecodeABC, MatrixABC, RangeLMN, DecodeLMN,
// MatrixLMN) with gs executing the array's own procedures. Table lookups
// take the nearest node: use it with colours whose decoded values fall on
// grid nodes. For each colour it prints "X Y Z\n".
inline const char *psTestEvaluatorProlog()
{
    return "/cl { exch 3 -1 roll max min } bind def\n"
           "/getd { 3 1 roll 2 copy known { get exch pop } { pop pop } ifelse } bind def\n"
           "/clampv { /r exch def /v exch def\n"
           "  [ 0 1 v length 1 sub { /i exch def v i get r i 2 mul get r i 2 mul 1 add get cl } for ] } def\n"
           "/procs { /pp exch def /v exch def\n"
           "  [ 0 1 v length 1 sub { /i exch def v i get pp i get exec } for ] } def\n"
           "/mat { /m exch def /v exch def\n"
           "  [ 0 1 2 { /i exch def v 0 get m i get mul v 1 get m i 3 add get mul add\n"
           "      v 2 get m i 6 add get mul add } for ] } def\n"
           "/ident [{} {} {} {}] def\n"
           "/abcstage { /D exch def\n"
           "  D /RangeABC [0 1 0 1 0 1] getd clampv\n"
           "  D /DecodeABC ident getd procs\n"
           "  D /MatrixABC [1 0 0 0 1 0 0 0 1] getd mat\n"
           "  D /RangeLMN [0 1 0 1 0 1] getd clampv\n"
           "  D /DecodeLMN ident getd procs\n"
           "  D /MatrixLMN [1 0 0 0 1 0 0 0 1] getd mat } def\n"
           "/defstage { /n exch def /D exch def\n"
           "  n 3 eq { /DecodeDEF /RangeDEF /RangeHIJ }\n"
           "         { /DecodeDEFG /RangeDEFG /RangeHIJK } ifelse\n"
           "  /kh exch def /kr exch def /kd exch def\n"
           "  D kr [0 1 0 1 0 1 0 1] getd clampv\n"
           "  D kd ident getd procs\n"
           "  D kh [0 1 0 1 0 1 0 1] getd clampv /h exch def\n"
           "  /T D /Table get def\n"
           "  /idx [ 0 1 n 1 sub { /i exch def h i get T i get 1 sub mul round cvi } for ] def\n"
           "  n 3 eq { /s T 3 get idx 0 get get def /o idx 1 get T 2 get mul idx 2 get add 3 mul def }\n"
           "         { /s T 4 get idx 0 get get idx 1 get get def\n"
           "           /o idx 2 get T 3 get mul idx 3 get add 3 mul def } ifelse\n"
           "  /r D /RangeABC [0 1 0 1 0 1] getd def\n"
           "  [ 0 1 2 { /i exch def s o i add get 255 div\n"
           "      r i 2 mul 1 add get r i 2 mul get sub mul r i 2 mul get add } for ] } def\n"
           "/evalcolor { /c exch def\n"
           "  cs 0 get /CIEBasedABC eq { c cs 1 get abcstage }\n"
           "  { c cs 1 get c length defstage cs 1 get abcstage } ifelse\n"
           "  { 30 string cvs print ( ) print } forall (\\n) print } def\n";
}

// Evaluates the colour space with the evaluator above on each colour; the
// XYZ values, or an empty list when gs fails (its error text in *err).
inline std::vector<std::array<double, 3>>
psTestEvaluateXYZ(const std::string &colourSpace, const std::vector<std::vector<double>> &colours,
                  std::string *err = nullptr)
{
    std::vector<std::array<double, 3>> result;
    std::string ps = std::string("%!\n") + psTestEvaluatorProlog() + "/cs " + colourSpace + " def\n";
    char piece[64];
    for (const std::vector<double> &c : colours) {
        ps += "[";
        for (double v : c) {
            snprintf(piece, sizeof piece, " %.6f", v);
            ps += piece;
        }
        ps += " ] evalcolor\n";
    }
    PsTestGsRun run = psTestRunGs(ps, "-dNODISPLAY");
    if (err != nullptr)
        *err = run.err;
    if (run.status != 0 || !run.err.empty())
        return result;
    std::istringstream in(run.out);
    for (size_t k = 0; k < colours.size(); k++) {
        std::array<double, 3> xyz;
        if (!(in >> xyz[0] >> xyz[1] >> xyz[2]))
            return std::vector<std::array<double, 3>>();
        result.push_back(xyz);
    }
    return result;
}

#endif
