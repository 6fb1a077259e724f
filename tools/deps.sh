#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some
# are missing (`tools/deps.sh mpi` adds those of the build on ranks): with apt-get directly as root, through sudo otherwise. It never
# removes a package: apt-get runs with --no-remove, so a request that would
# take another package away (a conflict) stops with apt's message instead.
set -euo pipefail
# clang and libclang-rt-14-dev: the fuzz targets (libFuzzer) that CI runs.
need=(g++ cmake ninja-build clang-format libgtest-dev libbenchmark-dev qt6-base-dev
      qt6-svg-dev clang libclang-rt-14-dev)
# The build on ranks (-DTARNO_MPI=ON): Open MPI and the linear solvers with
# their algebraic multigrid preconditioners.
if [ "${1:-}" = mpi ]; then
  need+=(libopenmpi-dev openmpi-bin petsc-dev pkg-config)
fi
# The tests read the VTK files back with a VTK reader under /usr/bin/python3.
# Either python3-vtk9 or ParaView's python3-paraview provides it, and Debian
# cannot have both: whichever imports is kept, and python3-vtk9 is installed
# only when neither does.
py=/usr/bin/python3
if ! { [ -x "$py" ] && "$py" -c 'import vtk' >/dev/null 2>&1; }; then
  need+=(python3-vtk9)
fi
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
  echo "  apt-get install --no-remove ${missing[*]}" >&2
  exit 1
fi
"${run[@]}" apt-get update -qq
if ! DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-remove "${missing[@]}"; then
  echo "tools/deps.sh: apt-get could not install ${missing[*]} without removing" >&2
  echo "  another package; nothing was removed. Resolve the conflict by hand." >&2
  exit 1
fi
