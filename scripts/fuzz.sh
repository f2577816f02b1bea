#!/usr/bin/env bash
# Builds the libFuzzer targets (the patch, song, timeline and font compilers' parsers,
# the sample bank reader and the embedded sample records) with clang and the address
# and undefined-behaviour sanitizers, and runs each for a bounded time on its seeds:
# the crafted files under tests/fuzz/corpus/ and the sources under content/.
#
#   FUZZ_SECONDS   seconds per target (default 20)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   FUZZ_TARGETS   the targets to run (default all), e.g. "song_compiler font_compiler"
#
# A finding is kept as FUZZ_BUILD_DIR/findings/TARGET-crash-... (or -timeout-, -leak-,
# -oom-); replay it with FUZZ_BUILD_DIR/fuzz_TARGET FILE. Exits non-zero on any finding.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-20}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
targets=(${FUZZ_TARGETS:-patch_compiler song_compiler timeline_compiler font_compiler sample_bank sample_records})

bash "$root/scripts/setup.sh"
build_start=$SECONDS
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DROADSHOW_FUZZ=ON "${launcher[@]}" >/dev/null
# Quiet when it builds; the whole log when it does not.
if ! build_log="$(ninja -C "$build" -j2 $(printf 'fuzz_%s ' "${targets[@]}") 2>&1)"; then
  echo "$build_log" >&2
  echo "fuzz: the targets did not build" >&2
  exit 1
fi
echo "fuzz: targets built in $((SECONDS - build_start)) s"

# Seeds from content/ for the parsers; the font target reads glyphs, "%%", layout.
content_seeds() {
  case "$1" in
    patch_compiler) cp "$root/content/patch.txt" "$2/" ;;
    song_compiler) cp "$root/content/song.txt" "$2/" ;;
    timeline_compiler) cp "$root/content/timeline.txt" "$2/" ;;
    font_compiler)
      { cat "$root/content/font/glyphs.txt"; printf '\n%%%%\n'; cat "$root/content/font/layout.txt"; } >"$2/font.txt" ;;
  esac
}

findings="$build/findings"
mkdir -p "$findings"
failed=()
start=$SECONDS
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  content_seeds "$target" "$corpus"
  log="$build/fuzz-$target.log"
  # -max_len keeps inputs near the size of a real source; the seeds may be longer.
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" "$corpus" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $target: FINDING (log $log)"
    grep -E -A25 '^==[0-9]+==ERROR|runtime error|ALARM|Test unit written' "$log" | head -60 || tail -40 "$log"
    failed+=("$target")
  fi
done
echo "fuzz: ${#targets[@]} targets in $((SECONDS - start)) s"
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
