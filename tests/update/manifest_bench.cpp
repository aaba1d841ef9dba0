// What a release manifest costs to read as the number of keys grows: a
// hostile server picks that number, and the reader must stay near linear in
// it, never quadratic (update/release_manifest.cpp keeps an object's keys in
// a search tree for that). After each family's rows Google Benchmark prints
// the complexity class that fits best (expected: N or NlgN; a reader that
// walks the keys for each key shows as N^2). Outside the test suite: its
// figures are times, which a loaded machine stretches.
#include <benchmark/benchmark.h>

#include <string>

#include "update/release_manifest.hpp"

namespace {

constexpr std::string_view entry = R"({"url":"https://cdn.example/q.zip","signature":"c2ln"})";

std::string platformKeys(std::size_t keys) {
  std::string map;
  for (std::size_t i = 0; i < keys; ++i)
    map += (i == 0 ? R"({"p)" : R"(,"p)") + std::to_string(i) + "\":" + std::string(entry);
  return R"({"version":"2.0.0","platforms":)" + map + "}}";
}

std::string topLevelKeys(std::size_t keys) {
  std::string body = R"({"version":"2.0.0","url":"https://cdn.example/q.zip","signature":"c2ln")";
  for (std::size_t i = 0; i < keys; ++i) body += R"(,"k)" + std::to_string(i) + "\":null";
  return body + "}";
}

// Reading, interpreting and taking the whole value, as a check does.
void readManifest(benchmark::State& state, std::string (*make)(std::size_t)) {
  const std::string body = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto document = qm::update::readManifestDocument(body);
    if (!document || !qm::update::interpretManifest(*document)) {
      state.SkipWithError("the manifest was refused");
      return;
    }
    benchmark::DoNotOptimize(qm::update::takeManifestValue(std::move(*document)));
  }
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK_CAPTURE(readManifest, platform_keys, platformKeys)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readManifest, top_level_keys, topLevelKeys)
    ->RangeMultiplier(2)
    ->Range(10000, 80000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
