#include <benchmark/benchmark.h>

// Every bench_*.cpp file registers its benchmarks; this is the one main. The figures of the physics
// step depend on how Bullet was built, so the context names it.
int main(int argc, char** argv) {
  benchmark::AddCustomContext("bullet", RUNNER_BULLET_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
