#ifndef BENCH_SIDE_BY_SIDE_H
#define BENCH_SIDE_BY_SIDE_H

// Our code and its peer, timed side by side in one benchmark case.
//
// A case holds two or more sides: our code (sometimes more than one variant
// of it) and its peer (Little CMS, or the plain loop our code replaces). It
// works like this:
//
// - Before anything is timed, the sides' outputs on the case's own inputs
//   are compared once per process. A difference larger than the case
//   allows (its worst single value, or its mean) ends the case with an
//   error naming the worst difference, where it is and both values;
//   otherwise the label says how close they came.
// - Every benchmark iteration runs every side once on the same input (a
//   side of very short work repeats it `batch` times), one after another,
//   and the side that goes first rotates from one iteration to the next.
//   Each side is timed on this thread's processor clock, so that time the
//   thread waits for a processor held by other work does not count; load
//   that slows the processor itself hits the sides alike, as they alternate
//   within milliseconds.
// - Counters: each side's rate in items (pixels, values, bytes) per second
//   of processor time under its own name, and for each of our sides its
//   speed over each peer as "<ours>_vs_<peer>" (rate over rate: above 1,
//   ours is faster).
// - Cases are registered with paired(): several repetitions, only the
//   aggregates reported (mean, median, deviation, min and max). Read the
//   median rows; min and max give the range.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr int kRepetitions = 5;

struct Side {
    std::string name; // counter name, e.g. "ours", "lcms"
    bool peer;        // false: our code
    std::function<void()> run;
};

inline double threadSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Runs the benchmark loop over the sides as described above. itemsPerRun:
// what one call of a side's run() handles.
inline void timeSides(benchmark::State &state, const std::vector<Side> &sides, double itemsPerRun,
                      int batch = 1)
{
    static unsigned long turn = 0; // rotates the first side across runs too
    const size_t n = sides.size();
    std::vector<double> secs(n, 0.0);
    for (auto _ : state) {
        const size_t first = turn++ % n;
        for (size_t k = 0; k < n; k++) {
            const size_t s = (first + k) % n;
            const double start = threadSeconds();
            for (int b = 0; b < batch; b++)
                sides[s].run();
            secs[s] += threadSeconds() - start;
        }
    }
    const double items = (double)state.iterations() * batch * itemsPerRun;
    for (size_t s = 0; s < n; s++)
        state.counters[sides[s].name] = secs[s] > 0 ? items / secs[s] : 0.0;
    for (const Side &o : sides) {
        if (o.peer)
            continue;
        for (const Side &p : sides)
            if (p.peer) {
                const double a = state.counters[o.name], b = state.counters[p.name];
                state.counters[o.name + "_vs_" + p.name] = b > 0 ? a / b : 0.0;
            }
    }
}

// Registration of a side-by-side case: BENCHMARK(...)->Apply(bench::paired).
inline void paired(benchmark::internal::Benchmark *b)
{
    // The smallest and largest of the repetitions too: each counter's range.
    auto least = [](const std::vector<double> &v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); };
    auto most = [](const std::vector<double> &v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->ComputeStatistics("min", least)->ComputeStatistics("max", most);
}

// ---------------------------------------------------------------------------
// Output check.

// The largest difference between two outputs of the same inputs.
struct Difference {
    double worst = 0;  // largest |ours - peer|
    double mean = 0;   // mean |ours - peer|
    size_t at = 0;     // index of the worst value
    double ours = 0, peer = 0;
};

// Adds n pairs of values to d. `count` is how many values d already holds
// (the mean covers all of them) and grows by n; `offset` is the index of the
// first pair, so that the worst one is named where it lies.
template <class T, class U>
void addDifferences(Difference &d, size_t &count, const T *ours, const U *peer, size_t n, size_t offset = 0)
{
    double sum = d.mean * (double)count;
    for (size_t i = 0; i < n; i++) {
        const double diff = std::fabs((double)ours[i] - (double)peer[i]);
        sum += diff;
        if (diff > d.worst || std::isnan(diff)) {
            d.worst = std::isnan(diff) ? INFINITY : diff;
            d.at = offset + i;
            d.ours = (double)ours[i];
            d.peer = (double)peer[i];
        }
    }
    count += n;
    d.mean = count ? sum / (double)count : 0.0;
}

template <class T, class U>
Difference compare(const T *ours, const U *peer, size_t n)
{
    Difference d;
    size_t count = 0;
    addDifferences(d, count, ours, peer, n);
    return d;
}

struct Check {
    bool ok = false;
    std::string text; // the label on success, the error otherwise
};

// What a case allows: the largest single difference and the mean one. Two
// engines may round, interpolate or sample tables differently, which moves
// single values by several codes; a mix-up of channels, a wrong shift or a
// wrong table moves the mean far past a few codes.
struct Tolerance {
    double worst;
    double mean;
};

// Judges a difference against what the case allows. `channels` splits the
// worst index into item and channel (1: values stand alone); `unit` names
// what the numbers count ("8-bit codes", "dE").
inline Check judge(const Difference &d, Tolerance allowed, int channels, const char *unit,
                   const char *ourName = "ours", const char *peerName = "lcms")
{
    char where[160], buf[400];
    if (channels > 1)
        snprintf(where, sizeof where, "item %zu channel %zu, %s %g, %s %g", d.at / channels, d.at % channels,
                 ourName, d.ours, peerName, d.peer);
    else
        snprintf(where, sizeof where, "value %zu, %s %g, %s %g", d.at, ourName, d.ours, peerName, d.peer);
    Check c;
    c.ok = d.worst <= allowed.worst && d.mean <= allowed.mean;
    if (c.ok)
        snprintf(buf, sizeof buf, "within %g %s (worst %g, mean %.3g)", allowed.worst, unit, d.worst, d.mean);
    else if (d.worst > allowed.worst)
        snprintf(buf, sizeof buf, "outputs differ by up to %g %s, more than the %g allowed (mean %.3g): %s", d.worst,
                 unit, allowed.worst, d.mean, where);
    else
        snprintf(buf, sizeof buf,
                 "outputs differ by %.3g %s on average, more than the %g allowed (worst %g: %s)", d.mean, unit,
                 allowed.mean, d.worst, where);
    c.text = buf;
    if (!c.ok)
        fprintf(stderr, "output check failed: %s\n", buf);
    return c;
}

// Runs `check` the first time `key` is seen in this process and keeps its
// answer; later runs of the case (repetitions) reuse it.
inline const Check &checkOnce(const std::string &key, const std::function<Check()> &check)
{
    static std::map<std::string, Check> done;
    auto it = done.find(key);
    if (it == done.end())
        it = done.emplace(key, check()).first;
    return it->second;
}

// Applies a check to the case: false (with the case ended) when it failed.
inline bool passes(benchmark::State &state, const Check &c, const std::string &label = "")
{
    if (!c.ok) {
        state.SkipWithError(c.text.c_str());
        return false;
    }
    state.SetLabel(label.empty() ? c.text : label + "; " + c.text);
    return true;
}

} // namespace bench

#endif
