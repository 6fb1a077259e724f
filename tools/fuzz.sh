#!/usr/bin/env bash
# Runs every fuzz target of build-fuzz/ for SECONDS seconds (default 60), at
# most JOBS at a time (default: half the cores, at most 8), each on a copy of
# its seed corpus under build-fuzz/corpus/. Fails when any target finds a
# crash, a sanitizer report, a leak, a timeout or an out-of-memory input; the
# input that did it is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${JOBS:-$(($(nproc) / 2 > 8 ? 8 : ($(nproc) / 2 < 1 ? 1 : $(nproc) / 2)))}
out=build-fuzz
mkdir -p "$out/findings" "$out/logs"
targets=()
for bin in "$out"/fuzz/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $out/fuzz" >&2; exit 1; }

run_one() {
  local t=$1 seconds=$2 out=$3
  mkdir -p "$out/corpus/$t"
  cp -n fuzz/corpus/"$t"/* "$out/corpus/$t/" 2>/dev/null || true
  if "$out/fuzz/fuzz_$t" "$out/corpus/$t" -max_total_time="$seconds" -max_len=65536 \
      -rss_limit_mb=2048 -timeout=25 -print_final_stats=1 -artifact_prefix="$out/findings/$t-" \
      >"$out/logs/$t.log" 2>&1; then
    echo "fuzz $t: clean, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/logs/$t.log" | grep -o '[0-9]*$') runs, $(grep -E '^#[0-9]+' "$out/logs/$t.log" | tail -1 | grep -o 'cov: [0-9]*')"
  else
    echo "fuzz $t: FINDING (see $out/logs/$t.log)"
    tail -40 "$out/logs/$t.log"
    return 1
  fi
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
