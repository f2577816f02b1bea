#!/usr/bin/env bash
# Configures and builds the project into build/ (Release with debug info) and writes
# the General MIDI bank gm.dls beside the executables.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ROADSHOW_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${ROADSHOW_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$(nproc)"
# The General MIDI bank the synthesizer reads, beside the executables.
if [ -x "$build/roadshow-gmdls" ] && [ ! -f "$build/gm.dls" ]; then
  "$build/roadshow-gmdls" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$build/gm.dls"
fi
