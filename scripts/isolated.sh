#!/usr/bin/env bash
# Runs a command in a network namespace of its own when the system allows one, so that tests
# of the real program can claim its fixed loopback port beside any other copy on the machine.
# Without namespaces the command runs as it is. When a mount namespace of its own can be had
# too, mounts made inside (a small tmpfs standing for a full disk) stay invisible outside, and
# TAVLINOR_PRIVATE_MOUNTS=1 tells the tests so.
set -euo pipefail
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  if "${ns[@]}" -m --propagation private true 2>/dev/null; then
    export TAVLINOR_PRIVATE_MOUNTS=1
    ns+=(-m --propagation private)
  fi
  if "${ns[@]}" true 2>/dev/null; then
    # The fixed port is kept out of the range the system picks local ports of outgoing
    # connections from: one of the tests' many connections would otherwise now and then get it,
    # and while that connection closes the program cannot listen there.
    exec "${ns[@]}" bash -c 'ip link set lo up || exit 1; { echo 47952 > /proc/sys/net/ipv4/ip_local_reserved_ports; } 2>/dev/null; exec "$@"' bash "$@"
  fi
fi
exec "$@"
