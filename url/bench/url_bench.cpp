// Parses a realistic mix of navigation targets (navigation_targets.txt);
// url_vs_node.sh runs the same mix through Node's URL for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "url/url.hpp"

namespace {

// Filled by main before a benchmark runs and only read from then on, so reading the file stays out
// of the timing.
std::vector<std::string> targets;

void parseNavigationTargets(benchmark::State& state) {
  std::size_t bytes = 0;
  // One iteration parses the whole mix, so its time grows with the list; the item rate below is
  // the figure per URL.
  for (auto _ : state) {
    for (const auto& target : targets) {
      auto url = qm::url::Url::parse(target);
      benchmark::DoNotOptimize(url);
      bytes += target.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(targets.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(parseNavigationTargets);

}  // namespace

int main(int argc, char** argv) {
  const char* mix = std::getenv("QM_URL_MIX");
  std::ifstream in(mix ? mix : QM_URL_MIX_FILE);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) targets.push_back(line);
  }
  // A file that cannot be opened yields no lines and ends up here as well, so a wrong path stops
  // with code 2.
  if (targets.empty()) {
    std::cerr << "url_bench: no navigation targets to parse\n";
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
