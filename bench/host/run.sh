#!/usr/bin/env bash
# Serving benchmark of the host: GET "/" from memory beside nginx serving the same bytes,
# resident memory, and the time from start to listening.
# Usage: bench/host/run.sh   (installs wrk and nginx from Debian's packages when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ "${#need[@]}" -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVLINOR_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target tavlinor >/dev/null

exec scripts/isolated.sh python3 bench/host/measure.py build-bench/tavlinor
