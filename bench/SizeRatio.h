// Runs a program's benchmarks and gives each size argument's time per iteration, so that a
// benchmark can print how its cost grows with the size.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Seconds per iteration by the benchmark's size argument (the number after the '/').
inline std::map<int64_t, double> RunBenchmarksBySize(int* argc, char** argv) {
  class Reporter : public benchmark::ConsoleReporter {
   public:
    std::map<int64_t, double> secondsBySize;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const std::string name = run.benchmark_name();
        const int64_t size = std::stoll(name.substr(name.find('/') + 1));
        secondsBySize[size] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };
  benchmark::Initialize(argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.secondsBySize;
}
