#!/usr/bin/env bash
# Renders the soundtrack and checks the mix against the song's targets: integrated
# loudness -14 to -10 LUFS, true peak at most -1 dBTP, DC below -60 dBFS and less than
# 5 % of the energy below 20 Hz in each channel, and the drops at least 3 LU louder
# (median short-term) than the breakdown and 2 LU louder than the builds.
# usage: scripts/check-mix.sh [BUILD_DIR]   (about 30 s; prints the report, exits 1 on a miss)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${ROADSHOW_BUILD_DIR:-$root/build}}"
# The song's form in beats, as content/song.txt arranges it.
parts=(--part intro:0:64 --part build:64:128 --part drop:128:256 --part breakdown:256:320
       --part build2:320:384 --part drop2:384:520 --part outro:520:556)
report="$("$build/roadshow-song" --report "${parts[@]}")"
echo "$report"
echo "$report" | awk '
  function check(ok, what) { printf "%s  %s\n", ok ? "ok  " : "MISS", what; if (!ok) failed = 1 }
  /^integrated loudness/ { integrated = $3 }
  /^true peak/ { peakL = $3; peakR = $6 }
  /^DC offset/ { dcL = $3; dcR = $7 }
  /^energy below 20 Hz/ { subL = $5; subR = $8 }
  /^  (intro|build|drop|breakdown|build2|drop2|outro) / { part[$1] = $5 }
  END {
    check(integrated >= -14 && integrated <= -10, "integrated loudness " integrated " LUFS in [-14, -10]")
    check(peakL <= -1.0 && peakR <= -1.0, "true peak " peakL " / " peakR " dBTP <= -1.0")
    check((dcL < 0 ? -dcL : dcL) < 0.001 && (dcR < 0 ? -dcR : dcR) < 0.001, "DC offset " dcL " / " dcR " below -60 dBFS")
    check(subL < 5 && subR < 5, "energy below 20 Hz " subL " / " subR " % < 5 %")
    quietDrop = part["drop"] < part["drop2"] ? part["drop"] : part["drop2"]
    loudBuild = part["build"] > part["build2"] ? part["build"] : part["build2"]
    check(quietDrop - part["breakdown"] >= 3, "drops " quietDrop " LUFS >= breakdown " part["breakdown"] " + 3 LU")
    check(quietDrop - loudBuild >= 2, "drops " quietDrop " LUFS >= builds " loudBuild " + 2 LU")
    exit failed
  }'
