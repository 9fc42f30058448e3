#pragma once
// The main of a benchmark whose first passes are timed apart. Memory that a process touches for
// the first time can cost far more than the work itself, so `first_passes` runs in fresh memory
// and prints its own figures; from then on freed memory stays with the process, so that the
// repeated runs measure the work.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <climits>

namespace skein::bench {

inline int run_after_first_passes(int argc, char** argv, void (*first_passes)()) {
  first_passes();
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace skein::bench
