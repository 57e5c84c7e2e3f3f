#!/usr/bin/env bash
# Runs a command in a network namespace of its own when the system allows one, so that tests
# of the real program can claim its fixed loopback port beside any other copy on the machine.
# Without namespaces the command runs as it is.
set -euo pipefail
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  if "${ns[@]}" true 2>/dev/null; then
    exec "${ns[@]}" bash -c 'ip link set lo up && exec "$@"' bash "$@"
  fi
fi
exec "$@"
