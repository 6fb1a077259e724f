#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some
# are missing: with apt-get directly as root, through sudo otherwise.
# python3-vtk9: the tests read the VTK files back with VTK's own reader
# under /usr/bin/python3.
set -euo pipefail
# clang and libclang-rt-14-dev: the fuzz targets (libFuzzer) that CI runs.
need=(g++ cmake ninja-build clang-format libgtest-dev libbenchmark-dev python3-vtk9 qt6-base-dev
      qt6-svg-dev clang libclang-rt-14-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "tools/deps.sh: not root and no sudo; install these packages as root:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
"${run[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq "${missing[@]}"
