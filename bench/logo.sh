#!/usr/bin/env bash
# Logo analysis on held-out synthetic recordings (seeds 95000 and up, which training and
# the accuracy bench never use): per recording the corner of the drawn logo and of the
# mask, the mask's size, its precision and coverage on the drawn logo's edges, and the
# logo decision; then the share of recordings that meet the targets.
#   bench/logo.sh [recordings] [minutes]
# Every odd-numbered recording has photographic programme, every third one is HD, and a
# few framings and logo-less channels are forced on top of the knobs each seed draws.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-40}
minutes=${2:-6}
photos=/usr/share/backgrounds
"$root/scripts/install-deps.sh" ukui-wallpapers gnome-backgrounds mate-backgrounds
"$root/scripts/build.sh" build -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
bin="$root/build/tools"
work="$root/build/logo-bench"
rm -rf "$work"
mkdir -p "$work"

run_one() {
  local i=$1 seed=$((95000 + $1)) format=sd look=()
  local variations=("--logo" "--no-logo" "--bars pillarbox --logo" "--fast-cuts 1 --logo" "--bars letterbox --no-logo" "--ticker --logo"
    "--bars letterbox --logo" "--bars pillarbox --no-logo --spot-framing")
  local variation=${variations[$((i % ${#variations[@]}))]}
  if [ $((i % 3)) -eq 2 ]; then format=hd; fi
  if [ $((i % 2)) -eq 1 ]; then look=(--photos "$photos"); fi
  local dir="$work/rec$i"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  "$bin/vantrel-synth" --profile random --format "$format" --seed "$seed" --minutes "$minutes" $variation \
    "${look[@]}" --out "$dir/rec.ts" --logo-mask "$dir/logo.pgm" >"$dir/synth.log"
  local report
  report=$(cd "$dir" && "$bin/vantrel-train" logo rec.ts --drawn logo.pgm 2>"$dir/train.log" | tail -n 1)
  printf 'rec%-3d %s%-7s %-44s %s\n' "$i" "$format" "${look:+ photo}" "$variation" "$report" >"$dir/report"
  rm -f "$dir/rec.ts" "$dir/rec.ts.vtindex"
}
export -f run_one
export work bin minutes photos
seq 0 $((count - 1)) | xargs -P "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" -I{} bash -c 'run_one {}'

for i in $(seq 0 $((count - 1))); do cat "$work/rec$i/report"; done | tee "$work/reports"
awk '{ delete v
  for (k = 1; k < NF; k++) v[$k] = $(k + 1)
  if (v["drawn"] == "none") {
    none++; if (v["decision"] == "logo") falseLogo++; if (v["corner"] != "-") falseMask++
  } else {
    logo++
    if (v["corner"] == v["drawn"] && v["precision"] >= 0.5 && v["coverage"] >= 0.5) good++
    if (v["decision"] == "logo") used++
  }
} END {
  printf "with a logo:    %d recordings, right corner and mask (precision and coverage >= 0.5) on %d (%.1f %%), logo used on %d\n",
    logo, good, logo ? 100 * good / logo : 0, used
  printf "without a logo: %d recordings, a mask on %d, a false logo decision on %d\n", none, falseMask, falseLogo
}' "$work/reports"
