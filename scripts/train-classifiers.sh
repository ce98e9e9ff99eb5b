#!/usr/bin/env bash
# Regenerates data/logo.clf and data/nologo.clf: synthesizes a training corpus with
# vantrel-synth (seeds 1000 and up, knobs drawn from each seed), extracts the per-shot
# features with vantrel-train, and fits both classifiers.
#   scripts/train-classifiers.sh [recordings] [minutes]
# The recordings last from half to two and a half times `minutes`, so that no test of the
# classifiers can lean on one length of recording. Every odd-numbered one has photographic
# programme, made from the pictures of Debian's wallpaper packages.
# The corpus goes to build/corpus and is not part of the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-192}
minutes=${2:-8}
"$root/scripts/install-deps.sh" ukui-wallpapers gnome-backgrounds mate-backgrounds
photos=/usr/share/backgrounds
"$root/scripts/build.sh" build -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
bin="$root/build/tools"
corpus="$root/build/corpus"
mkdir -p "$corpus"

make_one() {
  local i=$1 seed=$((1000 + $1)) format=sd look=()
  local scales=(1 0.5 1.5 0.75 2.5 1.25 2 0.5) length
  length=$(awk -v m="$minutes" -v s="${scales[$((i % ${#scales[@]}))]}" 'BEGIN { print m * s }')
  # Every eighth recording is HD (slower to make; the features do not depend on the size).
  if [ $((i % 8)) -eq 7 ]; then format=hd; fi
  if [ $((i % 2)) -eq 1 ]; then look=(--photos "$photos"); fi
  local rec="$corpus/train-$seed.ts"
  if [ ! -f "$rec.features" ]; then
    "$bin/vantrel-synth" --profile random --format "$format" --seed "$seed" --minutes "$length" \
      "${look[@]}" --out "$rec" >/dev/null
    (cd "$corpus" && "$bin/vantrel-train" extract "$rec" --out "$rec.features" >"$rec.log" 2>&1) ||
      { echo "feature extraction failed for $rec (see $rec.log)" >&2; return 1; }
    rm -f "$rec" "$rec".vtindex
  fi
}
export -f make_one
export corpus bin minutes photos
seq 0 $((count - 1)) | xargs -P "$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))" -I{} bash -c 'make_one {}'

# Only the recordings of this count: a corpus folder left from a larger run holds more.
features=()
for i in $(seq 0 $((count - 1))); do features+=("$corpus/train-$((1000 + i)).ts.features"); done
"$bin/vantrel-train" fit --logo-out "$root/data/logo.clf" --nologo-out "$root/data/nologo.clf" \
  "${features[@]}"
