#!/usr/bin/env bash
# Regenerates the golden results of the examples: runs each case whose folder
# exists under tests/golden/ in batch mode and keeps its "result" and the last
# "Iter:"/"Cont:" lines. Use it only when a change of results is intended, and
# say in the commit message what changed and why.
#   tools/regenerate-golden.sh [build dir]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target tarno >/dev/null
tarno=$(realpath "$build/tarno")
for dir in tests/golden/*/; do
  name=$(basename "$dir")
  work=$(mktemp -d)
  cp -r "examples/$name/." "$work/"
  (cd "$work" && "$tarno" --batch 2>/dev/null) || { echo "$name: batch run failed" >&2; exit 1; }
  cp "$work/result" "$dir/result"
  { grep '^Iter: ' "$work/boogie" | tail -1; grep '^Cont: ' "$work/boogie" | tail -1; } >"$dir/lastlines"
  rm -rf "$work"
  echo "$name: $(head -c 120 "$dir/lastlines" | head -1)"
done
