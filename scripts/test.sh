#!/usr/bin/env bash
# Installs what is needed, builds the program and its Windows twin, and runs every test.
# With a stage's name, runs that stage only, building what it needs first:
#   scripts/test.sh [host|web|e2e|win|fuzz|install]
#     host     the Linux build and its host tests (GoogleTest and the build settings' checks)
#     web      the page-side modules under node
#     e2e      the real host and its pages in headless Chromium
#     win      the Windows build, and the Windows build as users get it under wine
#     fuzz     the host tests under AddressSanitizer and UBSan, then every fuzz target
#     install  cmake --install, the Debian package and the installed program
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(host web e2e win fuzz install)
usage() { echo "usage: $0 [$(IFS='|'; echo "${stages[*]}")]" >&2; exit 2; }
[ "$#" -le 1 ] || usage
only="${1:-}"
if [ -n "$only" ] && [[ ! " ${stages[*]} " == *" $only "* ]]; then usage; fi

scripts/install-deps.sh --tests

jobs=$(nproc 2>/dev/null || echo 2)

build_linux() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLINOR_TESTS=ON
  cmake --build build -j"$jobs"
}

build_windows() {
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
  cmake --build build-win -j"$jobs"
  test -f build-win/tavlinor.exe
}

# Tests of the real program claim its fixed port: they run in a network of their own.
stage_host() {
  (cd build && ../scripts/isolated.sh ctest --output-on-failure -j"$jobs")
}

# The host tests again under AddressSanitizer and UBSan, then every fuzz target for a few
# seconds over its seeds (tests/fuzz/README.md); any finding fails the run.
stage_fuzz() {
  scripts/sanitize.sh
  scripts/fuzz.sh
}

# What a Linux user installs: cmake --install, the Debian package (files, dependencies, lintian),
# the installed program with and without a display, and a start that needs no network.
stage_install() {
  scripts/isolated.sh tests/install/check.sh build
}

# Page-side modules; a zone with daylight-saving nights catches date slips.
stage_web() {
  TZ=Asia/Jerusalem node --test tests/web/
}

# The real host and its pages in headless Chromium, one host at a time on the fixed port.
stage_e2e() {
  TAVLINOR_EXE="$PWD/build/tavlinor" scripts/isolated.sh node --test --test-concurrency=1 tests/e2e/
}

# The Windows build as users get it, under wine (scripts/wine/run-exe.sh: a prefix and a
# wineserver of the test's own network): its packages, the process tests, the browser tests
# (the churn test among them), then the installer and the portable zip.
stage_win() {
  scripts/package-windows.sh build-win
  TAVLINOR_TARGET=windows TAVLINOR_EXE="$PWD/build-win/tavlinor.exe" scripts/isolated.sh build/tests/host/process_tests
  TAVLINOR_TARGET=windows TAVLINOR_EXE="$PWD/build-win/tavlinor.exe" \
    scripts/isolated.sh node --test --test-concurrency=1 tests/e2e/
  TAVLINOR_WIN_BUILD=build-win scripts/isolated.sh node --test --test-concurrency=1 tests/wine/
}

case "$only" in
  "")
    # Everything, in this order: both builds first, since the same sources must keep
    # cross-compiling whatever else fails.
    build_linux
    build_windows
    stage_host
    stage_fuzz
    stage_install
    stage_web
    stage_e2e
    stage_win
    echo "All tests passed."
    ;;
  web) stage_web ;;
  # The process tests that run the Windows build are built with the Linux build.
  win) build_linux; build_windows; stage_win ;;
  # The sanitizer and fuzz builds are made by their own scripts.
  fuzz) stage_fuzz ;;
  *) build_linux; "stage_$only" ;;
esac
if [ -n "$only" ]; then echo "The $only tests passed."; fi
