#!/usr/bin/env bash
# Fresh machine to green tests: installs what is missing, builds and runs the whole suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ROADSHOW_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
if [ -x "$build/roadshow-gmdls" ] && [ ! -f "$build/gm.dls" ]; then
  "$build/roadshow-gmdls" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$build/gm.dls"
fi
cd "$build"
ctest --output-on-failure -j 2 "$@"
