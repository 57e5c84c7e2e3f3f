#!/usr/bin/env bash
# What a page edit costs at the build: after touching one file under web/screens/, the rebuild
# of build-bench (Release, with the tests) against a full build of the same tree, in turn, so
# that a drift of the machine's speed falls on both alike. Prints, for every run, the
# translation units compiled and GNU time's wall, user and system seconds.
#   bench/rebuild/run.sh [rounds] [screen file]     (defaults: 5, web/screens/pickup.js)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds="${1:-5}"
screen="${2:-web/screens/pickup.js}"
jobs=4
dir=build-bench

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTAVLINOR_TESTS=ON >/dev/null
cmake --build "$dir" -j"$jobs" >/dev/null   # the warm-up: a tree that is up to date

run() {  # label, then the command
  local label="$1" out took units wall user sys
  shift
  out="$(mktemp)"
  took="$(mktemp)"
  /usr/bin/time -o "$took" -f '%e %U %S' "$@" >"$out" 2>&1
  units="$(grep -c 'Building CXX object' "$out" || true)"
  read -r wall user sys <"$took"
  rm -f "$out" "$took"
  printf '%-12s %3s units  wall %7.2f s  user %7.2f s  sys %6.2f s\n' "$label" "$units" "$wall" "$user" "$sys"
}

for i in $(seq "$rounds"); do
  run "edit $i" sh -c "touch '$screen' && cmake --build '$dir' -j$jobs"
  run "full $i" sh -c "cmake --build '$dir' --target clean && cmake --build '$dir' -j$jobs"
done
