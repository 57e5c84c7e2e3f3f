#!/usr/bin/env bash
# Builds and runs the peer-check benchmark (bench/host/peer.cpp) in a network of its own.
# Usage: bench/host/peer.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-/tmp/bench-peer}"
cmake -S "$here" -B "$build" -DTAVLINOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target tavlinor_lib >/dev/null
g++ -std=c++23 -O2 -I"$here" "$here/bench/host/peer.cpp" "$build/libtavlinor_lib.a" \
  -lz -lcurl -lpthread -DTAVLINOR_SITE_URL='"https://halvesk.org"' -o "$build/peer_bench"
ulimit -n 8192
exec "$here/scripts/isolated.sh" "$build/peer_bench"
