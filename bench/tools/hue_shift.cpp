// Hue preservation of the perceptual and saturation tables of output
// profiles built from measurement data sets, and the round trip of their
// colorimetric tables.
//
// For each data set a profile is built through a profile-creation session
// (default settings unless told otherwise). Every colour of the 17^3 sRGB
// cube goes through the profile with the perceptual and the saturation
// intent and back to L*a*b* through the profile's colorimetric device-to-PCS
// table (Little CMS evaluates both). Among the chromatic colours (C* >= 20
// in sRGB) the tool counts those whose hue moves more than 30 degrees and
// those made neutral (C* < 5), lists the largest moves and which sRGB hue
// sector they sit in, and checks that dark colours around the hue circle
// keep their hue order. The colorimetric table is checked by a round trip:
// device values (at most 300 % ink) -> A2B1 -> B2A1 -> A2B1, in dE76.
// Profiles made by other tools (Argyll's colprof) are measured the same way
// with --profile NAME=PATH.
//
//   quillar_hue_shift [--data DIR] [--sets FOGRA29L,TR002,...] [--grid N]
//                     [--version 2|4] [--perceptual-method N] [--stretch R]
//                     [--profile NAME=PATH]... [--worst N] [--save DIR]
//
// --data: the folder of the <set>.ti3 files (default: the tests' copies of
// the system colour folder's data sets); --grid: the grid size of the three
// PCS-to-device tables (default: the settings' own); --perceptual-method,
// --stretch: those settings (default: the settings' own); --worst: how many
// of the largest moves to list; --save: keep each built profile as
// DIR/<set>.icc. Little CMS adds black-point compensation to the perceptual
// and saturation intents of a version-4 output profile.

#include "engine/api/prof.h"
#include "tests/support/huefigures.h"

#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace {

std::string defaultDataFolder()
{
    return QUILLAR_HUE_SHIFT_DATA;
}

const char *const kAllSets[] = {"FOGRA28L", "FOGRA29L", "FOGRA30L", "FOGRA39L", "FOGRA40L",
                                "TR002",    "TR003",    "TR005",    "TR006"};

struct Options {
    std::string data = defaultDataFolder();
    std::vector<std::string> sets;
    int grid = 0;
    int version = 2;
    int perceptualMethod = -1;
    double stretch = -1;
    int worst = 5;
    std::vector<std::pair<std::string, std::string>> profiles;
    std::string save; // folder to keep the built profiles in
};

std::vector<uint8_t> buildProfile(const std::string &path, const Options &o, double *seconds)
{
    std::vector<uint8_t> image;
    RurirezuSession *session = PROF_CreateSession();
    if (!session)
        return image;
    RurirezuSettings s;
    PROF_GetSettings(session, &s);
    s.profileVersion = o.version;
    if (o.perceptualMethod >= 0)
        s.perceptualMethod = o.perceptualMethod;
    if (o.stretch >= 0)
        s.stretchRatio = o.stretch;
    if (o.grid > 0)
        s.perceptualGridPoints = s.colorimetricGridPoints = s.saturationGridPoints = o.grid;
    PROF_SetSettings(session, &s);
    const auto start = std::chrono::steady_clock::now();
    uint8_t *buffer = nullptr;
    int32_t rc = PROF_AddMeasurementFile(session, path.c_str());
    if (rc == 0)
        rc = PROF_CreateProfileToMemory(session, &buffer);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc == 0) {
        const uint32_t size = (uint32_t)buffer[0] << 24 | (uint32_t)buffer[1] << 16 |
                              (uint32_t)buffer[2] << 8 | buffer[3];
        image.assign(buffer, buffer + size);
    } else {
        fprintf(stderr, "%s: build failed (%d)\n", path.c_str(), rc);
    }
    if (buffer)
        PROF_FreeProfileBuffer(&buffer);
    PROF_DestroySession(&session);
    return image;
}

using huefigures::Figures;
using huefigures::Sample;

const char *const kSectorNames[7] = {"red", "yellow", "green", "cyan", "blue", "magenta", "grey"};

// The sRGB hue sector of an RGB colour: the primary or secondary nearest
// in the RGB hexagon (6: grey).
int sectorOf(const uint16_t rgb[3])
{
    const double r = rgb[0], g = rgb[1], b = rgb[2];
    const double hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    if (hi - lo <= 0)
        return 6;
    double h;
    if (hi == r)
        h = fmod((g - b) / (hi - lo) + 6.0, 6.0);
    else if (hi == g)
        h = (b - r) / (hi - lo) + 2.0;
    else
        h = (r - g) / (hi - lo) + 4.0;
    return (int)floor(h + 0.5) % 6;
}

void reportIntent(cmsHPROFILE profile, int intent, const Options &o, const char *label)
{
    Figures f;
    huefigures::Printing printing(profile, intent);
    if (!huefigures::measure(profile, intent, &f) || !printing.ok()) {
        printf("  %s: Little CMS cannot make the transforms\n", label);
        return;
    }
    const uint16_t black[3] = {0, 0, 0};
    printf("  %-10s chromatic %4zu  >30deg %4d  neutral %4d  share %5.2f %%  largest %5.1f deg"
           "  dark rings: %d reversals, turn %.0f deg  sRGB black L* %.1f\n",
           label, f.chromatic.size(), f.moved, f.neutral, f.share(), f.largest, f.reversals,
           f.turn, printing.printRGB(black).L);
    int sectors[7] = {};
    std::vector<Sample> moves;
    for (const Sample &s : f.chromatic)
        if (s.moved() || s.neutral())
            ++sectors[sectorOf(s.rgb)];
    if (f.moved + f.neutral) {
        printf("    moved or made neutral, by sRGB sector:");
        for (int i = 0; i < 7; ++i)
            if (sectors[i])
                printf(" %s %d", kSectorNames[i], sectors[i]);
        printf("\n");
    }
    moves = f.chromatic;
    auto rank = [](const Sample &s) { return s.neutral() ? 999.0 : s.shift(); };
    std::sort(moves.begin(), moves.end(),
              [&](const Sample &a, const Sample &b) { return rank(a) > rank(b); });
    for (int i = 0; i < o.worst && i < (int)moves.size(); ++i) {
        const Sample &m = moves[i];
        printf("    sRGB %3d %3d %3d  LCh %5.1f %5.1f %5.1f -> %5.1f %5.1f %5.1f  %s\n",
               (int)lround(m.rgb[0] / 257.0), (int)lround(m.rgb[1] / 257.0),
               (int)lround(m.rgb[2] / 257.0), m.in.L, m.in.C, m.in.h, m.out.L, m.out.C, m.out.h,
               m.neutral() ? "neutral" : "");
    }
}

// Device values with at most 300 % ink -> A2B1 -> B2A1 -> A2B1.
void roundTrip(cmsHPROFILE profile)
{
    huefigures::Printing printing(profile, INTENT_RELATIVE_COLORIMETRIC);
    if (!printing.ok())
        return;
    const int ch = cmsChannelsOf(cmsGetColorSpace(profile));
    std::vector<double> d;
    const int n = 9;
    int total = 1;
    for (int c = 0; c < ch; ++c)
        total *= n;
    for (int index = 0; index < total; ++index) {
        uint16_t device[8] = {};
        int rest = index;
        double sum = 0;
        for (int c = 0; c < ch; ++c) {
            const int level = rest % n;
            rest /= n;
            device[c] = (uint16_t)lround(level * 65535.0 / (n - 1));
            sum += (double)level / (n - 1);
        }
        if (ch >= 4 && sum > 3.0)
            continue;
        const cmsCIELab lab = printing.labOfDevice(device);
        const cmsCIELab back = printing.printLab(lab);
        d.push_back(cmsDeltaE(&lab, &back));
    }
    std::sort(d.begin(), d.end());
    double mean = 0;
    for (double v : d)
        mean += v;
    mean /= std::max<size_t>(1, d.size());
    printf("  B2A1 round trip (%zu device colours, <= 300 %% ink): mean %.3f  p95 %.3f  p99 %.3f"
           "  max %.3f dE76\n",
           d.size(), mean, d[(size_t)(d.size() * 0.95)], d[(size_t)(d.size() * 0.99)], d.back());
}

void measure(const std::string &name, cmsHPROFILE profile, const Options &o)
{
    printf("%s\n", name.c_str());
    reportIntent(profile, INTENT_PERCEPTUAL, o, "perceptual");
    reportIntent(profile, INTENT_SATURATION, o, "saturation");
    roundTrip(profile);
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--data" && hasValue) {
            o.data = argv[++i];
        } else if (a == "--sets" && hasValue) {
            std::string list = argv[++i];
            size_t start = 0;
            while (start <= list.size()) {
                const size_t comma = list.find(',', start);
                const std::string item = list.substr(start, comma == std::string::npos
                                                                ? std::string::npos
                                                                : comma - start);
                if (!item.empty())
                    o.sets.push_back(item);
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        } else if (a == "--grid" && hasValue) {
            o.grid = atoi(argv[++i]);
        } else if (a == "--version" && hasValue) {
            o.version = atoi(argv[++i]);
        } else if (a == "--perceptual-method" && hasValue) {
            o.perceptualMethod = atoi(argv[++i]);
        } else if (a == "--stretch" && hasValue) {
            o.stretch = atof(argv[++i]);
        } else if (a == "--save" && hasValue) {
            o.save = argv[++i];
        } else if (a == "--worst" && hasValue) {
            o.worst = atoi(argv[++i]);
        } else if (a == "--profile" && hasValue) {
            const std::string v = argv[++i];
            const size_t eq = v.find('=');
            if (eq == std::string::npos)
                return false;
            o.profiles.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else {
            return false;
        }
    }
    if (o.sets.empty() && o.profiles.empty())
        o.sets.assign(std::begin(kAllSets), std::end(kAllSets));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        fprintf(stderr, "usage: %s [--data DIR] [--sets A,B,...] [--grid N] [--version 2|4]"
                        " [--perceptual-method N] [--stretch R] [--profile NAME=PATH]... [--worst N]"
                        " [--save DIR]\n",
                argv[0]);
        return 2;
    }
    for (const std::string &set : o.sets) {
        double seconds = 0;
        const std::vector<uint8_t> image = buildProfile(o.data + "/" + set + ".ti3", o, &seconds);
        if (image.empty())
            continue;
        if (!o.save.empty()) {
            const std::string path = o.save + "/" + set + ".icc";
            FILE *f = fopen(path.c_str(), "wb");
            if (!f || fwrite(image.data(), 1, image.size(), f) != image.size())
                fprintf(stderr, "%s: cannot be written\n", path.c_str());
            if (f)
                fclose(f);
        }
        cmsHPROFILE p = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
        if (!p) {
            printf("%s: Little CMS cannot open the built profile\n", set.c_str());
            continue;
        }
        measure(set + " (built in " + std::to_string((int)lround(seconds)) + " s)", p, o);
        cmsCloseProfile(p);
    }
    for (const auto &named : o.profiles) {
        cmsHPROFILE p = cmsOpenProfileFromFile(named.second.c_str(), "r");
        if (!p) {
            printf("%s: cannot open %s\n", named.first.c_str(), named.second.c_str());
            continue;
        }
        measure(named.first, p, o);
        cmsCloseProfile(p);
    }
    PROF_Shutdown();
    return 0;
}
