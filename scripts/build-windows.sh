#!/usr/bin/env bash
# Cross-builds the Windows version into build-windows/: roadshow.exe with our General
# MIDI bank gm.dls beside it, roadshow-song.exe and roadshow-gmdls.exe, and the unit
# tests that run under wine (ctest --test-dir build-windows). Installs what is missing
# (mingw-w64, wine, Xvfb, PulseAudio, xdotool) and brings the Linux build in build/ up to
# date first: its compilers generate the built-in data, and its roadshow-gmdls the bank.
#
#   ROADSHOW_WINDOWS_ARCH=i686 scripts/build-windows.sh   # 32-bit, into build-windows-i686/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
host_build="${ROADSHOW_BUILD_DIR:-$root/build}"
arch="${ROADSHOW_WINDOWS_ARCH:-x86_64}"
if [ "$arch" = x86_64 ]; then
  build="${ROADSHOW_WINDOWS_BUILD_DIR:-$root/build-windows}"
else
  build="${ROADSHOW_WINDOWS_BUILD_DIR:-$root/build-windows-$arch}"
fi

packages=(
  "g++-mingw-w64-${arch//_/-}-posix" "mingw-w64-${arch//_/-}-dev"
  wine wine64 xvfb xauth xdotool pulseaudio pulseaudio-utils ffmpeg sox
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "build-windows: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The build machine's side: the compilers (run by the Windows build through the host
# build's own rules) and the bank writer.
bash "$root/scripts/setup.sh"
if [ ! -f "$host_build/build.ninja" ]; then
  cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE="${ROADSHOW_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
cmake --build "$host_build" --target roadshow-gmdls

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" -DROADSHOW_HOST_BUILD="$host_build" \
  ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER="$CMAKE_CXX_COMPILER_LAUNCHER"} >/dev/null
cmake --build "$build" -j "$(nproc)" --target all ${ROADSHOW_WINDOWS_TARGETS:-}

# Our bank ships beside roadshow.exe: the patch addresses its waves by ordinal.
if [ ! -f "$build/gm.dls" ]; then
  if [ -f "$host_build/gm.dls" ]; then
    cp "$host_build/gm.dls" "$build/gm.dls"
  else
    "$host_build/roadshow-gmdls" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$build/gm.dls"
  fi
fi
echo "build-windows: $build/roadshow.exe"
