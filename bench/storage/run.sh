#!/usr/bin/env bash
# Builds the library in a folder of its own, then the storage benchmark against it, and runs it
# on a folder of the disk (not a memory file system: flushing there costs nothing).
# Usage: bench/storage/run.sh [build folder] [data folder] [runs]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-/tmp/bench-storage}"
cmake -S "$here" -B "$build" -DTAVLINOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target tavlinor_lib >/dev/null
g++ -std=c++23 -O2 -I"$here" "$here/bench/storage/bench.cpp" "$build/libtavlinor_lib.a" \
  -lz -lcurl -lpthread -DTAVLINOR_SITE_URL='"https://halvesk.org"' -o "$build/storage_bench"
"$build/storage_bench" "${2:-/var/tmp/tavlinor-storage-bench}" "${3:-30}"
