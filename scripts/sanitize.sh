#!/usr/bin/env bash
# Builds the host and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs the host tests there; any finding (memory error, leak, undefined
# behaviour) fails the run. Usage: scripts/sanitize.sh [extra ctest arguments, e.g. -R Docx]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
dir=build-asan

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLINOR_TESTS=ON -DTAVLINOR_SANITIZE=ON
# Only what the host tests need (the program itself is started by the process tests).
cmake --build "$dir" -j"$jobs" --target host_tests process_tests tavlinor

# halt_on_error and exit codes: a finding ends the test with a failure, never a warning.
# detect_leaks: a leak found at exit fails the test too.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=0:exitcode=23"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24"
# Chromium started by the tests is not built with the sanitizers; these options are ignored there.

(cd "$dir" && ../scripts/isolated.sh ctest --output-on-failure -j"$jobs" --timeout 600 "$@")
