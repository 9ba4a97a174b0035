#pragma once

// Interleaved rounds for the benchmarks that compare cases on the same data:
// each case runs several rounds in random order (Google Benchmark's
// repetitions with random interleaving), and the collector keeps the time of
// every round, per case and argument, for a summary of medians after the run.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vantrell::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Shows only the aggregates of repeated cases, and keeps every round.
class RoundCollector : public benchmark::ConsoleReporter {
 public:
  struct Cell {
    std::vector<double> seconds;                          // per iteration, one per round
    std::map<std::string, std::vector<double>> counters;  // one per round
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      Cell& cell = cells_[{run.run_name.function_name, run.run_name.args}];
      cell.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
      for (const auto& [name, counter] : run.counters)
        cell.counters[name].push_back(counter.value);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The rounds of `name` with the argument text `args` ("16" for Arg(16)).
  const Cell* cell(const std::string& name, const std::string& args) const {
    auto it = cells_.find({name, args});
    return it == cells_.end() ? nullptr : &it->second;
  }
  // Median seconds per iteration; 0 when the case did not run.
  double seconds(const std::string& name, const std::string& args) const {
    const Cell* c = cell(name, args);
    return c ? median(c->seconds) : 0;
  }
  // Median of a counter; 0 when the case did not run or has no such counter.
  double counter(const std::string& name, const std::string& args,
                 const std::string& counter_name) const {
    const Cell* c = cell(name, args);
    if (!c) return 0;
    auto it = c->counters.find(counter_name);
    return it == c->counters.end() ? 0 : median(it->second);
  }
  // The most rounds any case ran.
  std::size_t rounds() const {
    std::size_t n = 0;
    for (const auto& [key, c] : cells_)
      n = std::max(n, c.seconds.size());
    return n;
  }

 private:
  std::map<std::pair<std::string, std::string>, Cell> cells_;
};

// Initialises Google Benchmark with `rounds` interleaved rounds unless the
// command line chose its own repetitions or order; false on an unknown
// argument.
inline bool initialise_rounds(int argc, char** argv, int rounds) {
  std::vector<char*> args(argv, argv + argc);
  bool chosen_rounds = false;
  bool chosen_order = false;
  for (char* arg : args) {
    std::string_view a(arg);
    chosen_rounds |= a.starts_with("--benchmark_repetitions");
    chosen_order |= a.starts_with("--benchmark_enable_random_interleaving");
  }
  static std::string repetitions;
  static std::string order = "--benchmark_enable_random_interleaving=true";
  repetitions = "--benchmark_repetitions=" + std::to_string(rounds);
  if (!chosen_rounds) args.insert(args.begin() + 1, repetitions.data());
  if (!chosen_order) args.insert(args.begin() + 1, order.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace vantrell::bench
