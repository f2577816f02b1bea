#!/usr/bin/env bash
# Compares two folders of PNG stills (say, `roadshow-capture --beats ... --out DIR` of an
# old and a new build): for every PNG of the reference folder, the one of the same name
# in the other folder is measured with ffmpeg's psnr filter. Prints one line per still
# (name, PSNR in dB over all channels, and the worst channel's) and the lowest of them.
# Identical stills read "inf". Exits 1 when any still is below the threshold, 2 when a
# still is missing, differs in size or cannot be read.
# usage: scripts/compare-stills.sh REFERENCE_DIR TEST_DIR [THRESHOLD_DB]   (default 40)
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 REFERENCE_DIR TEST_DIR [THRESHOLD_DB]" >&2
    exit 2
fi
reference="$1"
test_dir="$2"
threshold="${3:-40}"
if ! [[ "$threshold" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "$0: threshold '$threshold' is not a number of decibels" >&2
    exit 2
fi
for dir in "$reference" "$test_dir"; do
    [[ -d "$dir" ]] || { echo "$0: $dir: no such folder" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "$0: ffmpeg is not installed" >&2; exit 2; }

# Width x height of a PNG, from its header.
png_size() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$1"; }

shopt -s nullglob
stills=("$reference"/*.png)
if [[ ${#stills[@]} -eq 0 ]]; then
    echo "$0: $reference holds no PNG" >&2
    exit 2
fi

status=0
lowest=inf
printf '%-40s %10s %10s\n' still "PSNR dB" "worst ch."
for ref in "${stills[@]}"; do
    name="$(basename "$ref")"
    other="$test_dir/$name"
    if [[ ! -f "$other" ]]; then
        printf '%-40s %10s\n' "$name" missing
        status=2
        continue
    fi
    if [[ "$(png_size "$ref")" != "$(png_size "$other")" ]]; then
        printf '%-40s %10s\n' "$name" "size differs"
        status=2
        continue
    fi
    # The filter's summary line: "PSNR r:.. g:.. b:.. average:.. min:.. max:.."; a
    # fourth channel (alpha) is measured too when the PNGs have one.
    if ! summary="$(ffmpeg -hide_banner -nostdin -loglevel info -i "$other" -i "$ref" \
        -lavfi "[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
        grep -o 'PSNR .*average:[^ ]*.*' | tail -n 1)" || [[ -z "$summary" ]]; then
        printf '%-40s %10s\n' "$name" unreadable
        status=2
        continue
    fi
    average="$(sed -n 's/.*average:\([^ ]*\).*/\1/p' <<<"$summary")"
    # The worst channel: the smallest of the per-channel values before "average".
    worst="$(sed 's/ average:.*//; s/^PSNR //' <<<"$summary" | tr ' ' '\n' | cut -d: -f2 |
        awk 'BEGIN { w = "inf" } { v = ($1 == "inf") ? 1e9 : $1 + 0; if (w == "inf" || v < w) w = v }
             END { print (w == 1e9 ? "inf" : w) }')"
    printf '%-40s %10s %10s\n' "$name" "$average" "$worst"
    if [[ "$average" != inf ]]; then
        if awk -v a="$average" -v t="$threshold" 'BEGIN { exit !(a < t) }'; then
            status=$((status == 2 ? 2 : 1))
        fi
        if [[ "$lowest" == inf ]] || awk -v a="$average" -v l="$lowest" 'BEGIN { exit !(a < l) }'; then
            lowest="$average"
        fi
    fi
done
echo "lowest PSNR: $lowest dB (threshold $threshold dB)"
exit "$status"
