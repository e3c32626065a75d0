#!/usr/bin/env bash
# Runs a test under a private D-Bus session with an unlocked gnome-keyring,
# in fresh HOME and XDG_RUNTIME_DIR folders, so the real credential store
# is used without touching the user's own.
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
exec dbus-run-session -- bash -c '
  eval "$(printf "pass" | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  "$@"
' _ "$@"
