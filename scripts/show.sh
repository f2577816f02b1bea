#!/usr/bin/env bash
# Fresh machine to running show: installs what is missing, builds (with the General
# MIDI bank beside the executable) and starts the show.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ROADSHOW_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "show: no display found; running under Xvfb (nothing visible, press Ctrl-C to stop)" >&2
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$build/roadshow"
fi
exec "$build/roadshow"
