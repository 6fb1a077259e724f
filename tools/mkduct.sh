#!/usr/bin/env bash
# Makes the closed rectangular duct case (40 m x 10 m x 2 m, 5 m3/s, rough
# walls ks 0.07 m, the roof a wall) on NX x NY x NZ uniform cells.
# usage: mkduct.sh DIR NX NY NZ [fast]
# With "fast" the control file switches on the fast pressure coupling (K 12).
set -euo pipefail
if [ $# -lt 4 ]; then echo "usage: $0 DIR NX NY NZ [fast]" >&2; exit 2; fi
D=$1; NX=$2; NY=$3; NZ=$4; FAST=${5:-}
mkdir -p "$D"
{
  echo "T Duct"
  echo "F 2 W                  "
  echo "G 1 $((NX + 1)) $((NY + 1)) $((NZ + 1)) 0"
  printf "G 3"
  for ((k = 0; k <= NZ; k++)); do awk -v k=$k -v n=$NZ 'BEGIN{printf " %.4f", 100.0 * k / n}'; done
  echo
  echo "K 1 5000 9000"
  echo "K 2 0 0"
  [ "$FAST" = fast ] && echo "K 12 1"
  echo "F 16 0.07"
  echo "W 1 40.5 5 10"
  echo "W 4 3 -1 $((NZ + 1)) 2 $((NX + 1)) 2 $((NY + 1))"
  echo "P 3 $((NX / 2)) $((NY / 2 + 1)) $((NZ / 2 + 1)) 0"
} > "$D/control"
awk -v nx=$NX -v ny=$NY 'BEGIN{
  for (i = 1; i <= nx + 1; i++) for (j = 1; j <= ny + 1; j++)
    printf "%d %d %.4f %.4f 0.0000 2.0000\n", i, j, 40.0 * (i - 1) / nx, 10.0 * (j - 1) / ny }' > "$D/koordina"
