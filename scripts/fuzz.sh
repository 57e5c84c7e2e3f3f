#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz and runs each over its corpus.
#   scripts/fuzz.sh                 every target for 5 seconds (the test run's short pass)
#   scripts/fuzz.sh 600             every target for 600 seconds
#   scripts/fuzz.sh 3600 docx http  the named targets only
# The hand-made seeds in tests/fuzz/corpus/<target> are read, never written: inputs the
# engine finds go to build-fuzz/corpus/<target> and are read again by the next run. A finding
# (crash, sanitizer report, failed check, leak, hang, or memory past the limit) is saved under
# build-fuzz/findings/<target>/ and makes the run fail; replay it with
#   build-fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=5
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
all=(json docx pages names prefs news http)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all[@]}"); fi

jobs=$(nproc 2>/dev/null || echo 2)
dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLINOR_TESTS=OFF -DTAVLINOR_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

failed=()
for t in "${targets[@]}"; do
  case "$t" in
    http) max_len=131072 ;;  # room for header fields past 64 KiB
    docx) max_len=65536 ;;
    *) max_len=16384 ;;
  esac
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  echo "== fuzz $t: ${seconds}s"
  # Every seed is run first, so a reproducer kept in the corpus fails the run at once.
  if ! "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$dir/findings/$t/" \
      "$dir/corpus/$t" "tests/fuzz/corpus/$t" >"$dir/findings/$t.log" 2>&1; then
    failed+=("$t")
    tail -n 40 "$dir/findings/$t.log"
    echo "== fuzz $t FAILED; findings in $dir/findings/$t/ (log $dir/findings/$t.log)"
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$dir/findings/$t.log" | tr '\n' ' '
    echo
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "fuzz targets clean: ${targets[*]}"
