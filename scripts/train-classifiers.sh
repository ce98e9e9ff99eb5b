#!/usr/bin/env bash
# Regenerates data/logo.clf and data/nologo.clf: synthesizes a training corpus with
# vantrel-synth (seeds 1000 and up, knobs drawn from each seed), extracts the per-shot
# features with vantrel-train, and fits both classifiers.
#   scripts/train-classifiers.sh [recordings] [minutes]
# The recordings last from half to two and a half times `minutes`, so that no test of the
# classifiers can lean on one length of recording. Every odd-numbered one has photographic
# programme, made from the pictures of Debian's wallpaper packages. On top of the drawn
# knobs, each recording takes one of a fixed list of variations in turn, so that the corpus
# holds every case the cues must tell apart: breaks with black frames at every gap, at some
# or none, with and without silence, music shows, programme that dips to black or pauses,
# channels without a logo.
# The corpus goes to build/corpus (TRAIN_CORPUS=DIR elsewhere) and is not part of the
# repository; the feature files stay there, so a second run only fits again.
# TRAIN_OUT=DIR writes the classifiers to DIR instead of data/; TRAIN_FEATURES=LIST sets the
# features they may test (vantrel-train fit --features; default below, "all" for every one); TRAIN_JOBS=N recordings are
# made (and folds fitted) at once (default 7); TRAIN_KEEP=1 keeps the recordings, so that removing the feature
# files extracts them again (after a change of the analysis) without making them anew.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-512}
minutes=${2:-6}
"$root/scripts/install-deps.sh" ukui-wallpapers gnome-backgrounds mate-backgrounds
photos=/usr/share/backgrounds
"$root/scripts/build.sh" build -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
bin="$root/build/tools"
corpus=$(realpath -m "${TRAIN_CORPUS:-$root/build/corpus}")
out=$(realpath -m "${TRAIN_OUT:-$root/data}")
jobs=${TRAIN_JOBS:-7}
mkdir -p "$corpus" "$out"

# The variations; those the synthesizer does not know (yet) are left out.
knows() { "$bin/vantrel-synth" --dry-run "$@" >/dev/null 2>&1; }
variations=()
for v in "" "--black none" "--fast-cuts 1" "--no-logo" "--black-dips" "--black mixed" "--no-logo --fast-cuts 1" \
  "--no-logo --black none" "--silence none" "--black none --silence all" "--black mixed --silence mixed" \
  "--fast-cuts 1 --black none --silence all" "--black edges" "--black start" "--pauses 6 --black-dips" \
  "--no-logo --fast-cuts 1 --black none --silence mixed" "--logo-in-spots --black edges --silence none" \
  "--fast-cuts 1 --black mixed --silence mixed" "--no-logo --fast-cuts 1 --bars pillarbox --silence none" \
  "--logo-in-spots --fast-cuts 1 --black none"; do
  # shellcheck disable=SC2086
  if knows $v; then variations+=("$v"); fi
done
variation_list=$(printf '%s\n' "${variations[@]}")

make_one() {
  local i=$1 seed=$((1000 + $1)) format=sd look=()
  local scales=(1 0.5 1.5 0.75 2.5 1.25 2 0.5) length
  length=$(awk -v m="$minutes" -v s="${scales[$((i % ${#scales[@]}))]}" 'BEGIN { print m * s }')
  # Every eighth recording is HD (slower to make; the features do not depend on the size).
  if [ $((i % 8)) -eq 7 ]; then format=hd; fi
  if [ $((i % 2)) -eq 1 ]; then look=(--photos "$photos"); fi
  local variations=()
  mapfile -t variations <<<"$variation_list"
  local variation=${variations[$(((i / 2) % ${#variations[@]}))]}
  local rec="$corpus/train-$seed.ts"
  if [ ! -f "$rec.features" ]; then
    # A recording is only made whole: the synthesizer writes it under another name first.
    if [ ! -f "$rec" ]; then
      # shellcheck disable=SC2086
      "$bin/vantrel-synth" --profile random --format "$format" --seed "$seed" --minutes "$length" \
        $variation "${look[@]}" --out "$rec.part.ts" --truth "${rec%.ts}.truth" >/dev/null
      mv "$rec.part.ts" "$rec"
    fi
    echo "variation: $variation" >"$rec.log"
    (cd "$corpus" && "$bin/vantrel-train" extract "$rec" --out "$rec.features" >>"$rec.log" 2>&1) ||
      { echo "feature extraction failed for $rec (see $rec.log)" >&2; return 1; }
    rm -f "$rec".vtindex
    if [ -z "${TRAIN_KEEP:-}" ]; then rm -f "$rec"; fi
  fi
}
export -f make_one
export corpus bin minutes photos variation_list TRAIN_KEEP
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'make_one {}'

# Only the recordings of this count: a corpus folder left from a larger run holds more.
features=()
for i in $(seq 0 $((count - 1))); do features+=("$corpus/train-$((1000 + i)).ts.features"); done
# The shipped classifiers may test all 40 features; they come from 512 recordings of 6 minutes
# (cross-validated frame F1: logo classifier 0.995, worst recording 0.82; no-logo 0.991, worst
# 0.76). On 128 recordings the colour features 36-39 had raised the no-logo classifier from
# 0.954 (worst 0.57) and the logo classifier from 0.992 (worst 0.74), both on all 35 earlier
# features. On 256, the share of the surroundings without the logo (40) left the logo
# classifier where it was (0.9959, against 0.9961 without it) and raised the no-logo one from
# 0.988 (worst 0.74) to 0.991; the same share over 30 s as a further feature did not pay.
# Going from 128 to 256 and 512 recordings paid more on recordings held out than any feature.
# TRAIN_FEATURES=LIST limits them.
features_allowed=${TRAIN_FEATURES:-all}
limit=(--features "$features_allowed")
if [ "$features_allowed" = all ]; then limit=(); fi
"$bin/vantrel-train" fit --jobs "$jobs" --logo-out "$out/logo.clf" --nologo-out "$out/nologo.clf" "${limit[@]}" \
  "${features[@]}"
