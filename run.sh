#!/usr/bin/env bash
# Installs what is needed, builds the messenger and starts it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --target orbelintalk

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found; start it from a desktop session (or under xvfb-run)." >&2
  exit 1
fi
exec "$BUILD_DIR/bin/orbelintalk" "$@"
