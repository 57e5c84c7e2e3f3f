#!/usr/bin/env bash
# Builds the library in a folder of its own, then the benchmark against it, and runs it once
# per case (each in its own process, so the peak memory is that case's).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-/tmp/bench-docx}"
cmake -S "$here" -B "$build" -DTAVLINOR_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target tavlinor_lib >/dev/null
g++ -std=c++23 -O2 -I"$here" "$here/bench/docx/bench.cpp" "$build/libtavlinor_lib.a" \
  -lz -lcurl -lpthread -DTAVLINOR_SITE_URL='"https://halvesk.org"' -o "$build/docx_bench"
"$build/docx_bench" pictures
"$build/docx_bench" rows
"$build/docx_bench" zeros
"$build/docx_bench" table
