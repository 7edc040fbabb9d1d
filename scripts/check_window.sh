#!/usr/bin/env bash
# Runs under a virtual display: starts the program, checks that its window
# appears with the right title and size, then closes it.
set -uo pipefail
program="$1"
# A session without a desktop has no runtime folder, and Qt would warn of it
# before the program's own line; the check gets one of its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
"$program" &
pid=$!
for _ in $(seq 1 50); do
  if info=$(xwininfo -name Kalvora 2>/dev/null); then
    width=$(awk '/Width:/ {print $2}' <<<"$info")
    height=$(awk '/Height:/ {print $2}' <<<"$info")
    echo "Kalvora started: window \"Kalvora\", ${width}x${height}."
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$width" = 600 ] && [ "$height" = 400 ] && exit 0
    echo "The window is not 600x400." >&2
    exit 1
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "Kalvora ended before its window appeared." >&2
    exit 1
  fi
  sleep 0.2
done
echo "Kalvora's window did not appear." >&2
kill "$pid" 2>/dev/null
exit 1
