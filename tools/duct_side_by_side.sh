#!/usr/bin/env bash
# Runs the closed duct with TARNO's fast pressure coupling (on 1 and on 8
# threads; with K 12's own relaxation and with the peer's) and with the peer code's simpleFoam (SIMPLEC; serial and on 8 MPI
# ranks) back to back at 40x10x8, 80x20x16 and 160x40x32 cells (320x80x64
# when asked for) and prints iterations, wall times, peak memory per cell
# (one thread, serial) and pressure drop of both. Every run is pinned to the
# same cores (PIN, default 0-7). Needs a benchmark build (TARNO_BENCH=ON)
# and the Debian openfoam package.
# usage: duct_side_by_side.sh BENCH_BINARY PEER_DIR [WORK_DIR] [SIZES...]
#   BENCH_BINARY  path of duct_fastcoupling_bench
#   PEER_DIR      folder with mkcase.sh of the peer case
#   SIZES         cells along the duct: 40 80 160 by default; 320 runs the
#                 1.6-million-cell grid
# environment:
#   SERIAL_MAX    largest size for the serial runs of both codes (default
#                 160: the serial runs of 320 take several minutes each);
#                 larger sizes run on 8 threads / 8 ranks only
#   PIN           the cores every run is bound to (default 0-7)
#   SETTINGS      the benchmarks of TARNO to run, a row each (default: K 12 1,
#                 and K 12 with the peer's relaxation factors, 0.9 and 1:
#                 BM_DuctFastCoupling BM_DuctFastCouplingPeerRelaxation)
set -euo pipefail
bench=$(realpath "$1"); peer=$(realpath "$2"); work=${3:-/tmp/duct-side-by-side}
shift $(( $# >= 3 ? 3 : $# ))
sizes=${*:-40 80 160}
serialMax=${SERIAL_MAX:-160}
pin=${PIN:-0-7}
settings=${SETTINGS:-BM_DuctFastCoupling BM_DuctFastCouplingPeerRelaxation}
export WM_PROJECT_DIR=${WM_PROJECT_DIR:-/usr/share/openfoam}
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mkdir -p "$work"

# Wall-clock seconds from a /usr/bin/time -v report.
elapsed() {
  awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$1"
}
# The pressure drop (Pa) of a finished simpleFoam case, inlet patch to outlet.
foamDrop() {
  ( cd "$1" && simpleFoam -postProcess -dict system/postDict -latestTime $2 > log.post 2>&1 ) || true
  awk '/areaAverage\(inlet\) of p/ {pin=$NF} /areaAverage\(outlet\) of p/ {pout=$NF}
       END {if (pin == "") print "-"; else printf "%.2f", (pin-pout)*1000}' "$1/log.post"
}
foamIterations() {
  grep -E '^Time = ' "$1" | tail -1 | awk '{print $3}'
}

printf "%-10s | %-16s %6s %8s %8s %8s %9s | %-10s %6s %8s %8s %8s %9s\n" cells TARNO iter time_1 \
  time_8 B/cell dp_Pa simpleFoam iter time_1 time_8 B/cell dp_Pa
for nx in $sizes; do
  ny=$((nx / 4)); nz=$((nx / 5)); cells=$((nx * ny * nz))
  serial=$([ "$nx" -le "$serialMax" ] && echo 1 || echo 0)

  # simpleFoam on the same grid: serial, then on 8 ranks (simple
  # decomposition along the duct).
  f_time="-"; f_rss=""; f_dp="-"; f_iter="-"
  if [ "$serial" = 1 ]; then
    case="$work/foam-$nx"
    "$peer/mkcase.sh" "$case" "$nx" "$ny" "$nz" simplec > /dev/null
    ( cd "$case" && taskset -c "$pin" /usr/bin/time -v simpleFoam > log.simpleFoam 2> time.log ) || true
    f_iter=$(foamIterations "$case/log.simpleFoam")
    f_time=$(elapsed "$case/time.log")
    f_rss=$(awk '/Maximum resident/ {print $6}' "$case/time.log")
    f_dp=$(foamDrop "$case" "")
  fi
  pcase="$work/foam-$nx-8"
  "$peer/mkcase.sh" "$pcase" "$nx" "$ny" "$nz" simplec > /dev/null
  sed -i 's/numberOfSubdomains [0-9]*;/numberOfSubdomains 8;/; s/n ([0-9 ]*);/n (8 1 1);/' \
    "$pcase/system/decomposeParDict"
  ( cd "$pcase" && decomposePar > log.decomposePar 2>&1 &&
    /usr/bin/time -v mpirun -np 8 --bind-to none taskset -c "$pin" simpleFoam -parallel \
      > log.simpleFoam 2> time.log &&
    reconstructPar -latestTime > log.reconstructPar 2>&1 ) || true
  f_time8=$(elapsed "$pcase/time.log")
  [ "$serial" = 1 ] || { f_iter=$(foamIterations "$pcase/log.simpleFoam"); f_dp=$(foamDrop "$pcase" ""); }
  # TARNO, fast coupling, on one thread and on eight, for each setting.
  for bm in $settings; do
  t_time="-"; t_rss=""
  for th in 1 8; do
    [ "$th" = 1 ] && [ "$serial" = 0 ] && continue
    out="$work/tarno-$bm-$nx-$th.json"
    taskset -c "$pin" /usr/bin/time -v "$bench" \
      --benchmark_filter="$bm/nx:$nx/threads:$th/" \
      --benchmark_format=json > "$out" 2> "$work/tarno-$bm-$nx-$th.time"
  done
  read -r t_iter t_time8 t_dp < <(python3 -c "
import json; b = json.load(open('$work/tarno-$bm-$nx-8.json'))['benchmarks'][0]
print(int(b['outer_iterations']), b['real_time'], b['pressure_drop_Pa'])")
  if [ "$serial" = 1 ]; then
    t_time=$(python3 -c "
import json; print('%.1f' % json.load(open('$work/tarno-$bm-$nx-1.json'))['benchmarks'][0]['real_time'])")
    t_rss=$(awk '/Maximum resident/ {print $6}' "$work/tarno-$bm-$nx-1.time")
  else
    t_rss=$(awk '/Maximum resident/ {print $6}' "$work/tarno-$bm-$nx-8.time")
  fi
  # Memory per cell: one thread / serial where they ran, else the 8-thread
  # run and the sum over the 8 ranks is not measured ("-").
  t_b=$(echo "$t_rss * 1024 / $cells" | bc -l)
  f_b="-"; [ -n "$f_rss" ] && f_b=$(printf "%.0f" "$(echo "$f_rss * 1024 / $cells" | bc -l)")
  label=${bm#BM_DuctFastCoupling}; label=${label:-K12}
  printf "%-10s | %-16s %6s %8s %8.1f %8.0f %9.2f | %-10s %6s %8s %8.1f %8s %9s\n" \
    "${nx}x${ny}x${nz}" "$label" "$t_iter" "$t_time" "$t_time8" "$t_b" "$t_dp" "" "$f_iter" \
    "$f_time" "$f_time8" "$f_b" "$f_dp"
  done
done
