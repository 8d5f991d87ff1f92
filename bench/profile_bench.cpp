// A whole CMYK output profile from the FOGRA39L, FOGRA29L or TR003 measurements with the
// default settings: our build on one thread and on three (the PCS-to-device
// jobs on worker threads) beside Argyll's `colprof -qm` on the same file,
// in wall-clock time, each round in a rotating order. Before timing, the
// two profiles are compared on the chart's own device values: their
// colorimetric A2B tables must agree.
//
// The default builds do far more table work than colprof -qm: a device-to-
// PCS table of 11^4 nodes and three PCS-to-device tables (perceptual 31^3,
// colorimetric 62^3, saturation 16^3, each intent of its own, with gamut
// mapping), where colprof -qm writes one 9^4 device-to-PCS table and one
// 17^3 PCS-to-device table shared by all three intents, plus a 17^3 gamut
// tag. A fourth side, "ours_like_qm" (three threads), builds the tables
// colprof -qm builds: 9^4 device-to-PCS, one colorimetric 17^3
// PCS-to-device table, no perceptual or saturation table. What still
// differs: colprof also writes its gamut tag, starts a process, and reads
// and writes files, while ours reads the chart file and builds the profile
// in memory; "ours_like_qm_vs_colprof" is the ratio of like tables.

#include "engine/api/prof.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

// An absolute path: the program may run from any folder (the bench target
// runs it in its build folder).
std::string chartPath(const std::string &chart)
{
    return std::string(QUILLAR_BENCH_DATA) + "/../../tests/data/cgats/system/" + chart + ".ti3";
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our profile in memory; -1 on failure. likeQm: the table sizes of
// colprof -qm instead of the default ones.
double buildOurs(const std::string &chart, int multiThreaded, std::vector<uint8_t> *image,
                 bool likeQm = false)
{
    RurirezuSession *session = PROF_CreateSession();
    if (!session)
        return -1;
    RurirezuSettings settings;
    PROF_GetSettings(session, &settings);
    settings.multiThreaded = multiThreaded;
    if (likeQm) {
        settings.aToBGridPoints = 9;
        settings.colorimetricGridPoints = 17;
        settings.perceptualGridPoints = 0;
        settings.saturationGridPoints = 0;
    }
    PROF_SetSettings(session, &settings);
    const auto start = std::chrono::steady_clock::now();
    uint8_t *buffer = nullptr;
    int32_t rc = PROF_AddMeasurementFile(session, chartPath(chart).c_str());
    if (rc == 0)
        rc = PROF_CreateProfileToMemory(session, &buffer);
    const double s = seconds(start);
    if (rc == 0 && image) {
        const uint32_t size = (uint32_t)buffer[0] << 24 | (uint32_t)buffer[1] << 16 |
                              (uint32_t)buffer[2] << 8 | buffer[3];
        image->assign(buffer, buffer + size);
    }
    if (buffer)
        PROF_FreeProfileBuffer(&buffer);
    PROF_DestroySession(&session);
    return rc == 0 ? s : -1;
}

// colprof -qm in a scratch folder; the profile's path in *out.
struct Scratch {
    std::string dir;
    explicit Scratch(const std::string &chart)
    {
        char tmpl[] = "/tmp/quillar_colprof_XXXXXX";
        if (mkdtemp(tmpl))
            dir = tmpl;
        // colprof reads Argyll's own first line.
        std::ifstream in(chartPath(chart));
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        if (s.find('\n') == std::string::npos)
            return; // no chart: colprof fails and the case says so
        s = "CTI3" + s.substr(s.find('\n'));
        std::ofstream(dir + "/chart.ti3") << s;
    }
    ~Scratch()
    {
        if (!dir.empty()) {
            unlink((dir + "/chart.ti3").c_str());
            unlink((dir + "/chart.icc").c_str());
            rmdir(dir.c_str());
        }
    }
};

double buildColprof(const Scratch &scratch)
{
    const std::string base = scratch.dir + "/chart";
    char *argv[] = {(char *)"colprof", (char *)"-v0", (char *)"-qm", (char *)base.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "colprof", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// Mean and worst dE76 between the two profiles' colorimetric device-to-Lab
// conversions on random CMYK up to 300 % ink.
bool compare(const std::vector<uint8_t> &ours, const std::string &theirs, double *mean,
             double *worst)
{
    cmsHPROFILE a = cmsOpenProfileFromMem(ours.data(), (cmsUInt32Number)ours.size());
    cmsHPROFILE b = cmsOpenProfileFromFile(theirs.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    bool ok = a && b && lab;
    cmsHTRANSFORM ta = ok ? cmsCreateTransform(a, TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, 0)
                          : nullptr;
    cmsHTRANSFORM tb = ok ? cmsCreateTransform(b, TYPE_CMYK_16, lab, TYPE_Lab_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, 0)
                          : nullptr;
    ok = ok && ta && tb;
    *mean = *worst = 0;
    int n = 0;
    std::mt19937 rng(11);
    for (int i = 0; ok && i < 5000; ++i) {
        cmsUInt16Number cmyk[4];
        double sum = 0;
        for (int c = 0; c < 4; ++c) {
            cmyk[c] = (cmsUInt16Number)(rng() & 0xFFFF);
            sum += cmyk[c] / 65535.0;
        }
        if (sum > 3.0)
            continue;
        cmsCIELab la, lb;
        cmsDoTransform(ta, cmyk, &la, 1);
        cmsDoTransform(tb, cmyk, &lb, 1);
        const double d = cmsDeltaE(&la, &lb);
        *mean += d;
        *worst = std::max(*worst, d);
        ++n;
    }
    if (n)
        *mean /= n;
    if (ta)
        cmsDeleteTransform(ta);
    if (tb)
        cmsDeleteTransform(tb);
    if (a)
        cmsCloseProfile(a);
    if (b)
        cmsCloseProfile(b);
    if (lab)
        cmsCloseProfile(lab);
    return ok && n > 0;
}

void BM_Profile(benchmark::State &state, const char *chartName)
{
    const std::string chart = chartName;
    Scratch scratch(chart);
    static std::map<std::string, std::string> labels; // per chart, once checked
    if (!labels.count(chart)) {
        std::vector<uint8_t> image;
        if (buildOurs(chart, 1, &image) < 0 || buildColprof(scratch) < 0) {
            state.SkipWithError("a build failed (is colprof installed?)");
            return;
        }
        double mean, worst;
        if (!compare(image, scratch.dir + "/chart.icc", &mean, &worst) || mean > 1.5) {
            state.SkipWithError("the two profiles disagree on the chart's colours");
            return;
        }
        std::vector<uint8_t> likeQm;
        double meanQm, worstQm;
        if (buildOurs(chart, 1, &likeQm, true) < 0 ||
            !compare(likeQm, scratch.dir + "/chart.icc", &meanQm, &worstQm) || meanQm > 1.5) {
            state.SkipWithError("the build with colprof's table sizes disagrees with colprof");
            return;
        }
        char text[200];
        snprintf(text, sizeof text,
                 "A2B1 ours vs colprof: mean dE %.2f, worst %.2f; with its table sizes %.2f, %.2f",
                 mean, worst, meanQm, worstQm);
        labels[chart] = text;
    }
    double one = 0, three = 0, peer = 0, like = 0;
    int rounds = 0;
    for (auto _ : state) {
        double t[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const int side = (k + rounds) % 4;
            t[side] = side == 0   ? buildOurs(chart, 0, nullptr)
                      : side == 1 ? buildOurs(chart, 1, nullptr)
                      : side == 2 ? buildColprof(scratch)
                                  : buildOurs(chart, 1, nullptr, true);
            if (t[side] < 0) {
                state.SkipWithError("a build failed");
                return;
            }
        }
        one += t[0];
        three += t[1];
        peer += t[2];
        like += t[3];
        ++rounds;
        state.SetIterationTime(t[0] + t[1] + t[2] + t[3]);
    }
    state.SetLabel(labels[chart]);
    state.counters["ours_1_thread_s"] = one / rounds;
    state.counters["ours_3_threads_s"] = three / rounds;
    state.counters["colprof_qm_s"] = peer / rounds;
    state.counters["ours_3_vs_colprof"] = peer / three;
    state.counters["ours_like_qm_s"] = like / rounds;
    state.counters["ours_like_qm_vs_colprof"] = peer / like;
}
BENCHMARK_CAPTURE(BM_Profile, FOGRA39L, "FOGRA39L")
    ->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Profile, FOGRA29L, "FOGRA29L")
    ->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Profile, TR003, "TR003")
    ->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace
