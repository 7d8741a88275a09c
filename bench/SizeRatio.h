// Runs a program's benchmarks and gives each size argument's time per iteration, so that a
// benchmark can print how its cost grows with the size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Seconds per iteration by the benchmark's name (before the '/') and its size argument (the
// number after it).
inline std::map<std::string, std::map<int64_t, double>> RunBenchmarksByNameAndSize(int* argc,
                                                                                   char** argv) {
  class Reporter : public benchmark::ConsoleReporter {
   public:
    std::map<std::string, std::map<int64_t, double>> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const std::string name = run.benchmark_name();
        const size_t slash = name.find('/');
        const int64_t size = std::stoll(name.substr(slash + 1));
        seconds[name.substr(0, slash)][size] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };
  benchmark::Initialize(argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.seconds;
}

// The same for a program whose benchmarks all differ in their sizes.
inline std::map<int64_t, double> RunBenchmarksBySize(int* argc, char** argv) {
  std::map<int64_t, double> bySize;
  for (const auto& [name, sizes] : RunBenchmarksByNameAndSize(argc, argv)) {
    for (const auto& [size, seconds] : sizes) bySize[size] = seconds;
  }
  return bySize;
}
