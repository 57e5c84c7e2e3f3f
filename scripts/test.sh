#!/usr/bin/env bash
# Installs what is needed, builds the program and its Windows twin, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLINOR_TESTS=ON
cmake --build build -j"$jobs"

# The Windows build is part of every run: the same sources must keep cross-compiling.
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build-win -j"$jobs"
test -f build-win/tavlinor.exe

# Tests of the real program claim its fixed port: they run in a network of their own.
(cd build && ../scripts/isolated.sh ctest --output-on-failure -j"$jobs")

# The host tests again under AddressSanitizer and UBSan, then every fuzz target for a few
# seconds over its seeds (tests/fuzz/README.md); any finding fails the run.
scripts/sanitize.sh
scripts/fuzz.sh

# What a Linux user installs: cmake --install, the Debian package (files, dependencies, lintian),
# the installed program with and without a display, and a start that needs no network.
scripts/isolated.sh tests/install/check.sh build

# Page-side modules; a zone with daylight-saving nights catches date slips.
TZ=Asia/Jerusalem node --test tests/web/

# The real host and its pages in headless Chromium, one host at a time on the fixed port.
TAVLINOR_EXE="$PWD/build/tavlinor" scripts/isolated.sh node --test --test-concurrency=1 tests/e2e/

# The Windows build as users get it, under wine (scripts/wine/run-exe.sh: a prefix and a
# wineserver of the test's own network): its packages, the process tests, the browser tests
# (the churn test among them), then the installer and the portable zip.
scripts/package-windows.sh build-win
TAVLINOR_TARGET=windows TAVLINOR_EXE="$PWD/build-win/tavlinor.exe" scripts/isolated.sh build/tests/host/process_tests
TAVLINOR_TARGET=windows TAVLINOR_EXE="$PWD/build-win/tavlinor.exe" \
  scripts/isolated.sh node --test --test-concurrency=1 tests/e2e/
TAVLINOR_WIN_BUILD=build-win scripts/isolated.sh node --test --test-concurrency=1 tests/wine/

echo "All tests passed."
