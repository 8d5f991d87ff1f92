// Stand-in of the profile optimiser. "optimize1" marks the profile file as
// optimised by adding the private tag "pvOp" (a textType saying so), reports
// progress through the callback and answers the scripted result.
//
// Polvane.conf keys: init=throw (dllInit throws), optimize=<n> (answer of
// optimize1, default 0) or optimize=throw (optimize1 throws), steps=<n>
// (progress reports, default 4), stall_ms=<n> (pause before each report).
#include "platform/Polvane/polvane.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/simcontrol.h"

#define POLVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kLibrary[] = "Polvane";

struct UserData
{
    PolvaneProgressFn progress = nullptr;
    std::wstring folder;
};

std::uint32_t Get32(const std::vector<unsigned char> &b, size_t at)
{
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
           (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
}

void Put32(std::vector<unsigned char> &b, size_t at, std::uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

// Adds the "pvOp" tag to the profile in `path`; false when the file is not a
// profile or cannot be rewritten. A profile that has the tag already is left
// as it is.
bool MarkOptimised(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<unsigned char> profile((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    in.close();
    if (profile.size() < 132 || Get32(profile, 0) != profile.size() ||
        std::memcmp(&profile[36], "acsp", 4) != 0)
        return false;
    const std::uint32_t count = Get32(profile, 128);
    const size_t tableEnd = 132 + size_t(count) * 12;
    if (count > 1000 || tableEnd > profile.size())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(&profile[132 + i * 12], kPolvaneOptimisedTag, 4) == 0)
            return true;
        const std::uint32_t offset = Get32(profile, 132 + i * 12 + 4);
        const std::uint32_t size = Get32(profile, 132 + i * 12 + 8);
        if (offset < tableEnd || offset > profile.size() || size > profile.size() - offset)
            return false;
    }

    // New layout: header, table with one entry more, the old tag data moved
    // by 12 bytes, then the new tag (textType) on a 4-byte boundary.
    std::vector<unsigned char> out(profile.begin(), profile.begin() + tableEnd);
    Put32(out, 128, count + 1);
    for (std::uint32_t i = 0; i < count; ++i)
        Put32(out, 132 + i * 12 + 4, Get32(out, 132 + i * 12 + 4) + 12);
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), profile.begin() + tableEnd, profile.end());
    while (out.size() % 4)
        out.push_back(0);
    const std::string text = "Optimised by Polvane";
    const size_t tagOffset = out.size();
    const size_t tagSize = 8 + text.size() + 1;
    out.insert(out.end(), {'t', 'e', 'x', 't', 0, 0, 0, 0});
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4)
        out.push_back(0);
    std::memcpy(&out[tableEnd], kPolvaneOptimisedTag, 4);
    Put32(out, tableEnd + 4, static_cast<std::uint32_t>(tagOffset));
    Put32(out, tableEnd + 8, static_cast<std::uint32_t>(tagSize));
    Put32(out, 0, static_cast<std::uint32_t>(out.size()));
    std::memset(&out[84], 0, 16); // the profile id no longer matches

    const std::string temporary = std::string(path) + ".polvane";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path) == 0;
}

std::string Narrow(const std::wstring &text)
{
    std::string result;
    for (wchar_t c : text)
        result += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return result;
}

} // namespace

POLVANE_EXPORT int dllInit(PolvaneProgressFn progress, void **userData, const wchar_t *folder)
{
    const auto control = simcontrol::ReadControl(kLibrary);
    simcontrol::Log(kLibrary, "dllInit " + Narrow(folder ? folder : L""));
    if (simcontrol::Value(control, "init", "") == "throw")
        throw std::runtime_error("Polvane: initialisation failed");
    if (!userData)
        return 1;
    auto *data = new UserData();
    data->progress = progress;
    data->folder = folder ? folder : L"";
    *userData = data;
    return 0;
}

POLVANE_EXPORT void dllFree(void *userData)
{
    simcontrol::Log(kLibrary, "dllFree");
    delete static_cast<UserData *>(userData);
}

POLVANE_EXPORT int optimize1(void *userData, const char *profilePath, std::int32_t *first,
                             std::int32_t *second)
{
    const auto control = simcontrol::ReadControl(kLibrary);
    simcontrol::Log(kLibrary, std::string("optimize1 ") + (profilePath ? profilePath : "") + " " +
                                  std::to_string(first ? *first : -1) + " " +
                                  std::to_string(second ? *second : -1));
    auto *data = static_cast<UserData *>(userData);
    if (!data || !profilePath)
        return 2;
    if (simcontrol::Value(control, "optimize", "") == "throw")
        throw std::runtime_error("Polvane: optimisation failed");
    const long steps = simcontrol::Number(control, "steps", 4);
    const long stall = simcontrol::Number(control, "stall_ms", 0);
    for (long position = 1; position <= steps; ++position) {
        if (stall > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        if (data->progress && data->progress(data, static_cast<int>(position),
                                             static_cast<int>(steps)) != 0)
            return 4; // stopped by the caller
    }
    if (!MarkOptimised(profilePath))
        return 3;
    return static_cast<int>(simcontrol::Number(control, "optimize", 0));
}

#define POLVANE_UNUSED_ENTRY(name) \
    POLVANE_EXPORT int name() { return 0; }
POLVANE_UNUSED_ENTRY(analyse1)
POLVANE_UNUSED_ENTRY(analyse2)
POLVANE_UNUSED_ENTRY(optimize2)
POLVANE_UNUSED_ENTRY(analyse3)
POLVANE_UNUSED_ENTRY(optimize3)
POLVANE_UNUSED_ENTRY(analyse4)
POLVANE_UNUSED_ENTRY(optimize4)
POLVANE_UNUSED_ENTRY(Cmyk2Lab_Double)
POLVANE_UNUSED_ENTRY(RGB2Lab_Double)
#ifndef POLVANE_WITHOUT_CMYKRGB
POLVANE_UNUSED_ENTRY(Cmykrgb2Lab_Double)
#endif
