#!/usr/bin/env bash
# Parses the navigation-target mix with our URL parser (Google Benchmark)
# and with Node's URL in one run, and prints both and their ratio.
# Usage: url/bench/url_vs_node.sh [build folder]   (default build/bench)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/bench}"
if [ ! -x "$build/net/qm_url_bench" ]; then
  cmake --preset linux -B "$build" -DQM_BUILD_BENCHMARKS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target qm_url_bench >/dev/null
fi
mix="$here/navigation_targets.txt"
ours=$(QM_URL_MIX="$mix" "$build/net/qm_url_bench" --benchmark_format=json --benchmark_min_time=1 |
  node -e 'const r=JSON.parse(require("fs").readFileSync(0,"utf8")).benchmarks[0];
           console.log((1e9 / r.items_per_second).toFixed(1))')
node_ns=$(node "$here/url_node_bench.mjs" "$mix")
echo "ours: $ours ns per URL"
echo "node: $node_ns ns per URL"
node -e "console.log('ratio (ours / node): ' + ($ours / $node_ns).toFixed(2))"
