#!/usr/bin/env bash
# quillmere-tool verify beside Debian's minisign -V on one pre-hashed ("ED")
# signature over a 256 MiB package: median wall time, median processor time
# (user + system: steadier than wall time on a loaded machine) and median
# peak RSS of each over the same runs, alternating, and the ratios.
# Usage: verify_bench.sh <quillmere-tool> [runs (5)] [MiB (256)]
set -euo pipefail
tool=$(realpath "$1")
runs=${2:-5}
mib=${3:-256}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c "$((mib << 20))" /dev/urandom > package.exe
minisign -G -W -p key.pub -s key.key >/dev/null
minisign -S -s key.key -m package.exe -x package.exe.minisig >/dev/null
# Both read the package from the page cache.
cat package.exe > /dev/null

# run <name> <command...>: one timed run, appending "seconds kilobytes
# user-seconds system-seconds".
run() {
  local name=$1
  shift
  /usr/bin/time -o time.txt -f "%e %M %U %S" "$@" >/dev/null 2>out.txt || { cat out.txt; exit 1; }
  cat time.txt >> "$name.txt"
}
for _ in $(seq "$runs"); do
  run ours "$tool" verify --pubkey key.pub --signature package.exe.minisig package.exe
  run minisign minisign -V -q -p key.pub -x package.exe.minisig -m package.exe
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_s=$(cut -d' ' -f1 ours.txt | median)
ours_kb=$(cut -d' ' -f2 ours.txt | median)
peer_s=$(cut -d' ' -f1 minisign.txt | median)
peer_kb=$(cut -d' ' -f2 minisign.txt | median)
ours_cpu=$(awk '{ print $3 + $4 }' ours.txt | median)
peer_cpu=$(awk '{ print $3 + $4 }' minisign.txt | median)
echo "package: ${mib} MiB, pre-hashed signature, median of ${runs} runs"
printf 'quillmere-tool verify: %6.2f s  processor %6.2f s  peak RSS %6.1f MB\n' "$ours_s" "$ours_cpu" \
  "$(echo "$ours_kb / 1000" | bc -l)"
printf 'minisign -V:           %6.2f s  processor %6.2f s  peak RSS %6.1f MB\n' "$peer_s" "$peer_cpu" \
  "$(echo "$peer_kb / 1000" | bc -l)"
printf 'time ratio (ours / minisign): %.2f\n' "$(echo "$ours_s / $peer_s" | bc -l)"
printf 'processor time ratio (ours / minisign): %.2f\n' "$(echo "$ours_cpu / $peer_cpu" | bc -l)"
