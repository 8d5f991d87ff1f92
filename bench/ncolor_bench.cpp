// Building the N-colour profiles of a seven-ink printer (ink code 7, the
// synthetic chart of tests/norvane/ncolor/data) at 17 and 33 grid points:
// the whole entry (reading, tables, link table, both profiles written).
// Targets: under 1 s at 17 points, under 10 s at 33.
//
// Counters: link_table_bytes is the link table the build holds (grid points
// to the fourth power times seven 16-bit values), pair_table_bytes the three
// ink-pair tables, max_rss_mb the process's peak resident size after the run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "norvane/ncolor/ncolor.h"

namespace {

const std::string kChart = std::string(NCOLOR_BENCH_CHART);

void BM_NColorBuildCode7(benchmark::State &state) {
  const int grid = static_cast<int>(state.range(0));
  const std::string dir = "/tmp/ncolor-bench-" + std::to_string(getpid()) + "-";
  const std::string link = dir + "link.icc", ncolor = dir + "ncolor.icc";
  const double params[4] = {1, 0.5, 0.2, 1};
  for (auto _ : state) {
    const int rc = ncolorCreateLinkProfiles(kChart.c_str(), grid, 0, link.c_str(), ncolor.c_str(), -1,
                                            nullptr, params, params, params);
    if (rc != 0) {
      state.SkipWithError("build failed");
      break;
    }
  }
  std::remove(link.c_str());
  std::remove(ncolor.c_str());
  const double n = grid;
  state.counters["link_table_bytes"] = n * n * n * n * 7 * 2;
  state.counters["pair_table_bytes"] = 3 * n * n * 3 * sizeof(double);
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_mb"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_NColorBuildCode7)->Arg(17)->Arg(33)->Unit(benchmark::kMillisecond);

}  // namespace
