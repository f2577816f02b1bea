#!/usr/bin/env bash
# The checking builds CI runs after the suite, each in a build folder of its own:
#   1. warnings as errors with the address and undefined-behaviour sanitizers, and the
#      whole suite on that build (Mesa's own leaks suppressed by name, nothing else; the
#      tests that draw with GL run without leak checking);
#   2. the thread sanitizer on the tests of the audio stream (the device's thread, the
#      feed from the song buffer and the clock) and of the synthesizer's render thread
#      (the thread the show starts, read while it renders).
# Prints each step's time. SANITIZE_STEPS chooses (default "asan tsan", as CI runs them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
steps=(${SANITIZE_STEPS:-asan tsan})
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

timed() {
  local name="$1" start=$SECONDS
  shift
  "$@"
  echo "ci-sanitize: $name took $((SECONDS - start)) s"
}

configure() {
  local build="$1"
  shift
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROADSHOW_WERROR=ON "${launcher[@]}" "$@" \
    >/dev/null
  # The bank the synthesizer reads, as the main build has it.
  if [ -f "$root/build/gm.dls" ] && [ ! -f "$build/gm.dls" ]; then cp "$root/build/gm.dls" "$build/"; fi
}

asan_build() {
  configure "$root/build-asan" -DROADSHOW_SANITIZE=address,undefined
  cmake --build "$root/build-asan" -j 2
}

# Leak checking stays on except for the tests labelled "gl": LeakSanitizer's tracer cannot
# always stop Mesa's rendering threads at exit. Both runs go to the end; either failing fails.
asan_suite() {
  local status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  LSAN_OPTIONS="suppressions=$root/scripts/mesa-leaks.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j 2 -LE '^gl$' || status=1
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j 2 -L '^gl$' || status=1
  return $status
}

# The audio stream (device, clock, feed) and the synthesizer's render thread with its
# published progress.
readonly tsan_targets=(audio_device_tests app_tests synth_tests)
readonly tsan_tests='audio_device_tests|PlaybackClock|PlaybackEstimator|Audio\.|SongStream|RenderLoop\.|BackgroundRender\.'

tsan_build() {
  configure "$root/build-tsan" -DROADSHOW_SANITIZE=thread
  cmake --build "$root/build-tsan" -j 2 --target "${tsan_targets[@]}"
}

tsan_suite() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$root/build-tsan" --output-on-failure -j 2 -R "$tsan_tests"
}

for step in "${steps[@]}"; do
  case "$step" in
    asan) timed "address+undefined build (warnings as errors)" asan_build
          timed "address+undefined suite" asan_suite ;;
    tsan) timed "thread build" tsan_build
          timed "thread-sanitized render thread and audio tests" tsan_suite ;;
    *) echo "ci-sanitize: unknown step '$step'" >&2; exit 2 ;;
  esac
done
