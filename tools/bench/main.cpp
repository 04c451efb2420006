#include <benchmark/benchmark.h>

// Every bench_*.cpp file registers its benchmarks; this is the one main.
BENCHMARK_MAIN();
