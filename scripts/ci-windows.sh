#!/usr/bin/env bash
# CI of the Windows build: cross-builds it (scripts/build-windows.sh), runs its unit
# tests under wine, checks that roadshow-song.exe renders the same first 10 s as the
# Linux build, and smoke-tests roadshow.exe under wine in Xvfb with a PulseAudio null
# sink: it must start playing, draw frames that are not black, and exit 0 on Escape.
# Expects the Linux build in build/ (scripts/test.sh makes it). Leaves its screenshots
# and logs in build-windows/smoke/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host_build="${ROADSHOW_BUILD_DIR:-$root/build}"
build="${ROADSHOW_WINDOWS_BUILD_DIR:-$root/build-windows}"
smoke="$build/smoke"
started=$(date +%s)
say() { echo "ci-windows [$(($(date +%s) - started)) s]: $*"; }

bash "$root/scripts/build-windows.sh"
say "built"

export WINEPREFIX="$build/wine-prefix"
wine_run() { "$root/scripts/wine.sh" "$@"; }
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
}
trap cleanup EXIT

# ---- unit tests under wine ------------------------------------------------------------
wine_run cmd /c exit 0 >/dev/null 2>&1  # makes the prefix once, before tests run in parallel
say "wine prefix ready"
ctest --test-dir "$build" --output-on-failure -j 2
say "unit tests passed"

# ---- the song: Windows build against the Linux build ----------------------------------
# The first 10 s, and the drums up to 40 s: their embedded samples (decoded by the ACM
# on Windows, libgsm on Linux) start playing after about 31 s.
rm -rf "$smoke" && mkdir -p "$smoke"
compare_song() {
  local name="$1"
  shift
  # A relative path: the Windows program takes a leading / for an option.
  if ! (cd "$build" && wine_run ./roadshow-song.exe "smoke/$name-windows.wav" "$@" >"$smoke/$name-windows.log" 2>&1); then
    cat "$smoke/$name-windows.log" >&2
    echo "ci-windows: roadshow-song.exe $* failed" >&2
    exit 1
  fi
  "$host_build/roadshow-song" "$smoke/$name-linux.wav" "$@" >"$smoke/$name-linux.log" 2>&1
  sox -V1 "$smoke/$name-windows.wav" -t f32 "$smoke/$name-windows.f32"
  sox -V1 "$smoke/$name-linux.wav" -t f32 "$smoke/$name-linux.f32"
  if ! cmp -s "$smoke/$name-windows.f32" "$smoke/$name-linux.f32"; then
    echo "ci-windows: roadshow-song.exe $* differs from the Linux build's:" >&2
    cmp "$smoke/$name-windows.f32" "$smoke/$name-linux.f32" | head -1 >&2 || true
    exit 1
  fi
  say "roadshow-song.exe $*: identical to the Linux build ($(stat -c %s "$smoke/$name-linux.f32") bytes)"
}
compare_song song --seconds 10
compare_song drums --seconds 40 --solo 1 2 3

# ---- smoke test of the show ------------------------------------------------------------
# Without a display there is no window: one line on stderr and a non-zero exit.
status=0
(cd "$build" && env -u DISPLAY "$root/scripts/wine.sh" ./roadshow.exe >"$smoke/no-display.log" 2>&1) || status=$?
if [ "$status" -eq 0 ] || ! grep -q '^roadshow: no ' "$smoke/no-display.log"; then
  cat "$smoke/no-display.log" >&2
  echo "ci-windows: roadshow.exe without a display exited $status without saying why" >&2
  exit 1
fi
say "roadshow.exe without a display: exit $status, $(head -1 "$smoke/no-display.log")"

display=":$((90 + RANDOM % 100))"
# A small screen keeps llvmpipe's frames quick: the 1280x720 mode is refused and the
# show covers the desktop, as it would on a display without that mode.
Xvfb "$display" -screen 0 640x360x24 -nolisten tcp >"$smoke/xvfb.log" 2>&1 &
pids+=($!)
export PULSE_RUNTIME_PATH="$smoke/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
  -L "module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
  -L "module-null-sink sink_name=roadshow_null" >"$smoke/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done

screenshot() { ffmpeg -loglevel error -y -f x11grab -video_size 640x360 -i "$display" -frames:v 1 "$1"; }
mean_brightness() {
  ffmpeg -loglevel error -i "$1" -vf scale=64:36,format=gray -f rawvideo - | od -An -v -tu1 |
    awk '{for (i = 1; i <= NF; i++) {s += $i; n++}} END {printf "%.1f\n", n ? s / n : 0}'
}

# The wine server and its desktop process keep the display they were started with; the
# programs before ran without one, so the show starts on a fresh server.
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
/usr/lib/wine/wineserver64 -w 2>/dev/null || true
(cd "$build" && DISPLAY="$display" wine_run ./roadshow.exe >"$smoke/show.log" 2>&1) &
show_pid=$!
pids+=($show_pid)

# Audio playback starts right before the main loop: wait for the show's stream on the sink.
limit=${ROADSHOW_SMOKE_START_LIMIT:-300}
for ((t = 0; t < limit; t++)); do
  pactl list short sink-inputs 2>/dev/null | grep -q . && break
  kill -0 "$show_pid" 2>/dev/null || { cat "$smoke/show.log" >&2; echo "ci-windows: roadshow.exe ended during start-up" >&2; exit 1; }
  sleep 1
done
if ! pactl list short sink-inputs | grep -q .; then
  screenshot "$smoke/start-timeout.png" || true
  echo "ci-windows: roadshow.exe did not start playing within $limit s" >&2
  exit 1
fi
say "roadshow.exe reached its main loop (playing)"
# Frames are slow on llvmpipe in a busy machine: look every 3 s, for up to a bound, until
# a shot that is not black differs from the one before it.
frames_limit=${ROADSHOW_SMOKE_FRAMES_LIMIT:-180}
shots=0
lit=""
for ((t = 0; t < frames_limit; t += 3)); do
  sleep 3
  shots=$((shots + 1))
  screenshot "$smoke/frame-$shots.png"
  ffmpeg -loglevel error -y -i "$smoke/frame-$shots.png" -f rawvideo "$smoke/frame-$shots.rgb"
  brightness=$(mean_brightness "$smoke/frame-$shots.png")
  if ((shots > 1)) && awk -v b="$brightness" 'BEGIN {exit !(b >= 8)}' &&
    ! cmp -s "$smoke/frame-$((shots - 1)).rgb" "$smoke/frame-$shots.rgb"; then
    lit="$smoke/frame-$shots.png"
    break
  fi
done
if [ -z "$lit" ]; then
  echo "ci-windows: in $frames_limit s of playing the show drew no changing picture that is not black" >&2
  exit 1
fi
cp "$lit" "$smoke/screenshot.png"
say "the picture moves and is lit: $lit, mean brightness $brightness of 255"

DISPLAY="$display" xdotool key Escape
status=124
for _ in $(seq 90); do
  if ! kill -0 "$show_pid" 2>/dev/null; then
    wait "$show_pid" && status=0 || status=$?
    break
  fi
  sleep 1
done
if [ "$status" -ne 0 ]; then
  cat "$smoke/show.log" >&2
  echo "ci-windows: roadshow.exe did not exit 0 on Escape (status $status)" >&2
  exit 1
fi
say "roadshow.exe exited 0 on Escape"
say "passed"
