#!/usr/bin/env bash
# Installs what is needed, builds the messenger and the reference server, starts the
# server with the sample company and the messenger pointed at it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --target orbelintalk orbelintalk-devserver

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found; start it from a desktop session (or under xvfb-run)." >&2
  exit 1
fi

# The sample company's server; its state survives restarts in the build folder.
LOG="$BUILD_DIR/devserver.log"
"$BUILD_DIR/bin/orbelintalk-devserver" --company data/company/sample.xml \
  --photos data/company/photos --db "$BUILD_DIR/devserver.db" \
  --host 127.0.0.1 --web-port 0 --port 0 --tls-port 0 >"$LOG" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^web ' "$LOG" 2>/dev/null && break
  kill -0 $SERVER 2>/dev/null || { cat "$LOG" >&2; exit 1; }
  sleep 0.1
done
WEB=$(sed -n 's/^web \([0-9.:]*\).*/\1/p' "$LOG" | head -n1)
[ -n "$WEB" ] || { echo "run.sh: the reference server did not start" >&2; cat "$LOG" >&2; exit 1; }

cat <<EOT
Reference server running for the sample company (log: $LOG).
  Server address: $WEB
  Sign in as any sample colleague, e.g. ID "arvid" with password "orbelinarvid"
  (every password is "orbelin" followed by the ID; see server/README.md).
EOT

"$BUILD_DIR/bin/orbelintalk" "-host:$WEB" "$@"
