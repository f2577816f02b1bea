#!/usr/bin/env bash
# Fresh machine to running show: installs what is missing, builds (with the General
# MIDI bank beside the executable) and starts the show full screen.
#
# Without a display nobody could see it, so the show is rendered to a video file
# instead, with its soundtrack, and the file's path is printed at the end:
#   bash scripts/show.sh [--video FILE]        (or ROADSHOW_SHOW_VIDEO=FILE)
# --video also renders when there is a display. ROADSHOW_SHOW_VIDEO_SIZE (default
# 320x180) and ROADSHOW_SHOW_VIDEO_FPS (default 24) choose the picture; the default
# suits a machine without a GPU. ROADSHOW_SHOW_VIDEO=none just reports the missing display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ROADSHOW_BUILD_DIR:-$root/build}"

video="${ROADSHOW_SHOW_VIDEO:-}"
while [ $# -gt 0 ]; do
  case "$1" in
    --video) [ $# -ge 2 ] || { echo "show: --video needs a file name" >&2; exit 2; }; video="$2"; shift 2 ;;
    --video=*) video="${1#--video=}"; shift ;;
    *) echo "show: unknown argument '$1' (only --video FILE)" >&2; exit 2 ;;
  esac
done

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

if [ "$video" = none ] && ! has_display; then
  echo "show: no display found (DISPLAY and WAYLAND_DISPLAY are unset); nothing to show on" >&2
  exit 1
fi

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

if [ -z "$video" ] && has_display; then
  exec "$build/roadshow"
fi

if [ -z "$video" ]; then
  video="$build/roadshow-show.mp4"
  echo "show: no display found (DISPLAY and WAYLAND_DISPLAY are unset); rendering the show to a video instead" >&2
fi
size="${ROADSHOW_SHOW_VIDEO_SIZE:-320x180}"
fps="${ROADSHOW_SHOW_VIDEO_FPS:-24}"
echo "show: rendering the whole show at $size, $fps frames per second, into $video" >&2
"$build/roadshow-capture" --video "$video" --size "$size" --fps "$fps"
echo "show: the show is in $(cd "$(dirname "$video")" && pwd)/$(basename "$video")"
