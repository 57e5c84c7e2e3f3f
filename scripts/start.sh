#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it; its window opens by itself.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLINOR_TESTS=OFF
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
exec build/tavlinor
