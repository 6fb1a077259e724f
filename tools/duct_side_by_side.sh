#!/usr/bin/env bash
# Runs the closed duct with TARNO's fast pressure coupling (on 1 and on 8
# threads) and with the peer code's simpleFoam (SIMPLEC, serial) back to back
# at 40x10x8, 80x20x16 and 160x40x32 cells and prints iterations, wall times,
# peak memory per cell (one thread) and pressure drop of both. Needs a benchmark build (TARNO_BENCH=ON) and the
# Debian openfoam package.
# usage: duct_side_by_side.sh BENCH_BINARY PEER_DIR [WORK_DIR] [SIZES...]
#   BENCH_BINARY  path of duct_fastcoupling_bench
#   PEER_DIR      folder with mkcase.sh of the peer case
set -euo pipefail
bench=$(realpath "$1"); peer=$(realpath "$2"); work=${3:-/tmp/duct-side-by-side}
shift $(( $# >= 3 ? 3 : $# ))
sizes=${*:-40 80 160}
export WM_PROJECT_DIR=${WM_PROJECT_DIR:-/usr/share/openfoam}
mkdir -p "$work"
printf "%-10s | %-6s %6s %8s %8s %10s %9s | %-6s %6s %8s %10s %9s\n" cells TARNO iter time_1 time_8 \
  B/cell dp_Pa simpleFoam iter time_s B/cell dp_Pa
for nx in $sizes; do
  ny=$((nx / 4)); nz=$((nx / 5)); cells=$((nx * ny * nz))
  # TARNO, fast coupling (K 12 1), on one thread and on eight.
  for th in 1 8; do
    out="$work/tarno-$nx-$th.json"
    /usr/bin/time -v "$bench" --benchmark_filter="BM_DuctFastCoupling/nx:$nx/threads:$th/" \
      --benchmark_format=json > "$out" 2> "$work/tarno-$nx-$th.time"
  done
  read -r t_iter t_time t_dp < <(python3 -c "
import json; b = json.load(open('$work/tarno-$nx-1.json'))['benchmarks'][0]
print(int(b['outer_iterations']), b['real_time'], b['pressure_drop_Pa'])")
  t_time8=$(python3 -c "
import json; print(json.load(open('$work/tarno-$nx-8.json'))['benchmarks'][0]['real_time'])")
  t_rss=$(awk '/Maximum resident/ {print $6}' "$work/tarno-$nx-1.time")
  # simpleFoam on the same grid, serial.
  case="$work/foam-$nx"
  "$peer/mkcase.sh" "$case" "$nx" "$ny" "$nz" simplec > /dev/null
  ( cd "$case" && /usr/bin/time -v simpleFoam > log.simpleFoam 2> time.log &&
    simpleFoam -postProcess -dict system/postDict -latestTime > log.post 2>&1 ) || true
  f_iter=$(grep -E '^Time = ' "$case/log.simpleFoam" | tail -1 | awk '{print $3}')
  f_time=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$case/time.log")
  f_rss=$(awk '/Maximum resident/ {print $6}' "$case/time.log")
  f_dp=$(awk '/areaAverage\(inlet\) of p/ {pin=$NF} /areaAverage\(outlet\) of p/ {pout=$NF} END {printf "%.2f", (pin-pout)*1000}' "$case/log.post")
  printf "%-10s | %-6s %6s %8.1f %8.1f %10.0f %9.2f | %-6s %6s %8.1f %10.0f %9s\n" "${nx}x${ny}x${nz}" \
    "" "$t_iter" "$t_time" "$t_time8" "$(echo "$t_rss * 1024 / $cells" | bc -l)" "$t_dp" "" \
    "$f_iter" "$f_time" "$(echo "$f_rss * 1024 / $cells" | bc -l)" "$f_dp"
done
