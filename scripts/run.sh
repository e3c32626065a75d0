#!/usr/bin/env bash
# Installs what is missing, builds Boothmark, starts the local reference
# service on loopback and launches the application against it. The service
# stops when the application exits.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found. On a machine without a screen, run:"
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' scripts/run.sh"
  echo "or set QT_QPA_PLATFORM=offscreen to start without a window."
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BOOTHMARK_BUILD_TYPE:-Debug}" >/dev/null
cmake --build build -j "$(nproc)" --target boothmark boothmark-service

DATA_HOME="${XDG_DATA_HOME:-$HOME/.local/share}/Boothmark"
SERVICE_PORT="${BOOTHMARK_SERVICE_PORT:-8787}"
SERVICE_DATA="${BOOTHMARK_SERVICE_DATA:-$DATA_HOME/service}"
mkdir -p "$SERVICE_DATA"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT INT TERM

# The local service, unless the caller points the app elsewhere.
if [ -z "${BOOTHMARK_SERVICE_URL:-}" ]; then
  build/bin/boothmark-service --host 127.0.0.1 --port "$SERVICE_PORT" --data "$SERVICE_DATA" \
    --public-url "http://127.0.0.1:$SERVICE_PORT" >>"$SERVICE_DATA/service.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    if curl -s -o /dev/null "http://127.0.0.1:$SERVICE_PORT/v4/latest/USD"; then break; fi
    sleep 0.1
  done
  export BOOTHMARK_SERVICE_URL="http://127.0.0.1:$SERVICE_PORT"
  export BOOTHMARK_RATES_URL="${BOOTHMARK_RATES_URL:-http://127.0.0.1:$SERVICE_PORT}"
  echo "run.sh: local service at $BOOTHMARK_SERVICE_URL (data: $SERVICE_DATA; codes e-mailed to users are in $SERVICE_DATA/outbox and service.log)"
fi

# The relay joins here once it exists (build/bin/boothmark-relay).
if [ -x build/bin/boothmark-relay ] && [ -z "${BOOTHMARK_RELAY_URL:-}" ]; then
  RELAY_PORT="${BOOTHMARK_RELAY_PORT:-8788}"
  build/bin/boothmark-relay --host 127.0.0.1 --port "$RELAY_PORT" --service "$BOOTHMARK_SERVICE_URL" \
    >>"$SERVICE_DATA/relay.log" 2>&1 &
  pids+=($!)
  export BOOTHMARK_RELAY_URL="ws://127.0.0.1:$RELAY_PORT"
fi

# Without a desktop session there is no credential store: keep secrets in memory.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${BOOTHMARK_SECRET_BACKEND:-}" ]; then
  echo "run.sh: no D-Bus session; the sign-in is kept for this run only"
  export BOOTHMARK_SECRET_BACKEND=memory
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/runtime-$(id -u)"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

# A sanitizer build (after scripts/test.sh) should not report leaks at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

build/bin/boothmark "$@"
