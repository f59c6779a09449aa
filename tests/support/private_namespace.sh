#!/bin/sh
# Runs a test that starts debug servers in a network and pid namespace of its own: its port
# 4444 and its process table are its own, so it meets no server that anything else on the
# machine runs (the tool open on the desktop, another test run), and whatever it leaves
# behind ends with it. Where this user may not make namespaces, the test runs as it is.
# Usage: private_namespace.sh TEST [ARGUMENTS...]
for flags in "--net --pid --fork --mount-proc --kill-child" \
             "--map-root-user --net --pid --fork --mount-proc --kill-child"; do
  # shellcheck disable=SC2086 # the flags are words of their own
  if unshare $flags ip link set lo up 2>/dev/null; then
    # The shell stays as the namespace's first process, which reaps the servers a test
    # leaves behind; exit keeps it from replacing itself with the test.
    # shellcheck disable=SC2086
    exec unshare $flags sh -c 'ip link set lo up && "$@"; exit $?' sh "$@"
  fi
done
exec "$@"
