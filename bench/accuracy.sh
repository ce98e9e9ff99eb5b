#!/usr/bin/env bash
# Accuracy of the detector on held-out synthetic recordings (seeds and knob combinations
# that training never uses), beside Comskip's on the same recordings.
#   bench/accuracy.sh [recordings] [minutes] [photos]
# Prints per recording and in total the frame-level precision, recall and F1 of commercial
# frames and the median and worst boundary error in frames.
# photos: a folder of pictures; every odd-numbered recording then has photographic
# programme. The default is Debian's wallpaper folder (installed here); "none" makes every
# recording procedural, as the bench did before it had photographs.
# ACCURACY_WORK=DIR keeps the recordings in DIR and reuses those already there, so that
# another build of the detector can be scored on exactly the same files.
# ACCURACY_ABLATION=CORPUS adds the ablation table of bench/ablation.sh: classifiers trained
# on CORPUS (the feature files of scripts/train-classifiers.sh) with each group of features
# in turn, scored on these recordings.
# ACCURACY_SEED_BASE=N draws the recordings from seeds N and up (default 90000); a second
# range (such as 97000) gives a confirmation set that was never looked at while tuning.
# ACCURACY_JOBS=N makes and scores N recordings at once (default half the cores); each vantrel
# run then takes its share of the cores, so that N runs side by side do not oversubscribe them
# (the results do not depend on the number of threads).
# Of every 8 recordings, 3 have no black frames, 2 are music shows (fast cuts throughout) and
# 2 have no logo; with 24 recordings that is 9, 6 and 6.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-12}
minutes=${2:-10}
photos=${3:-/usr/share/backgrounds}
if [ "$photos" = /usr/share/backgrounds ]; then
  "$root/scripts/install-deps.sh" comskip ukui-wallpapers gnome-backgrounds mate-backgrounds
else
  "$root/scripts/install-deps.sh" comskip
fi
"$root/scripts/build.sh" build -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
bin="$root/build"
if [ -n "${ACCURACY_WORK:-}" ]; then
  work=$(realpath -m "$ACCURACY_WORK")
  mkdir -p "$work"
else
  work="$root/build/accuracy"
  rm -rf "$work"
  mkdir -p "$work"
fi
cp "$root/data/logo.clf" "$root/data/nologo.clf" "$work/"

# Held-out knob combinations: every recording draws its knobs from a seed of its own range,
# and a few fixed variations are forced on top.
variations=("" "--no-logo" "--no-black" "--logo-in-spots" "--fast-cuts 1" "--bars pillarbox" "--fast-cuts 1 --no-black"
  "--no-logo --no-black")
# Once the synthesizer can, some breaks also go without silence or have it without black.
if "$bin/tools/vantrel-synth" --dry-run --silence mixed >/dev/null 2>&1; then
  variations[0]="--silence none"
  variations[5]="--bars pillarbox --black mixed --silence mixed"
fi
variation_list=$(printf '%s\n' "${variations[@]}")

run_one() {
  local i=$1 seed=$((seed_base + $1)) format=sd variations=()
  mapfile -t variations <<<"$variation_list"
  if [ $((i % 4)) -eq 3 ]; then format=hd; fi
  local dir="$work/rec$i"
  mkdir -p "$dir"
  local rec="$dir/rec.ts" look=()
  if [ "$photos" != none ] && [ $((i % 2)) -eq 1 ]; then look=(--photos "$photos"); fi
  # A folder made from another seed range is made anew.
  if [ "$(cat "$dir/seed" 2>/dev/null)" != "$seed" ]; then rm -f "$rec" "$dir/rec.truth" "$dir/rec.txt"; fi
  if [ ! -f "$rec" ] || [ ! -f "$dir/rec.truth" ]; then
    # shellcheck disable=SC2086
    "$bin/tools/vantrel-synth" --profile random --format "$format" --seed "$seed" --minutes "$minutes" \
      ${variations[$((i % ${#variations[@]}))]} "${look[@]}" --out "$rec" >/dev/null
    echo "$seed" >"$dir/seed"
  fi
  rm -f "$dir/result.txt" "$dir/rec.result.txt"
  # ffprobe may list the stream twice (in its programme and on its own): the first count.
  local frames
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$rec" | grep -o '^[0-9]*' | head -n 1)
  echo "$frames" >"$dir/frames"
  (cd "$work" && "$bin/app/vantrel" --threads "$run_threads" "$rec" >"$dir/vantrel.log" 2>&1) || true
  # A run given options names its result after the recording; the scores and bench/ablation.sh
  # read result.txt. A missing result would score as nothing found, so it is named.
  if [ -f "$dir/rec.result.txt" ]; then
    cp "$dir/rec.result.txt" "$dir/result.txt"
  else
    echo "rec$i: vantrel wrote no result (see $dir/vantrel.log)" >&2
  fi
  # Comskip's result depends on the recording alone: kept from an earlier run on it.
  if [ ! -f "$dir/rec.txt" ]; then
    (cd "$dir" && comskip --quiet --output="$dir" "$rec" >"$dir/comskip.log" 2>&1) || true
  fi
  "$bin/tools/vantrel-score" --truth "$dir/rec.truth" --frames "$frames" --result "$dir/result.txt" \
    --name "rec$i $format${look:+ photos} ${variations[$((i % ${#variations[@]}))]}" >"$dir/score.vantrel"
  "$bin/tools/vantrel-score" --truth "$dir/rec.truth" --frames "$frames" --comskip "$dir/rec.txt" \
    --name "rec$i comskip" >"$dir/score.comskip"
}
export -f run_one
seed_base=${ACCURACY_SEED_BASE:-90000}
jobs=${ACCURACY_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
run_threads=$(( $(nproc) / jobs > 0 ? $(nproc) / jobs : 1 ))
export work bin minutes photos variation_list seed_base run_threads
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'run_one {}'

total() {
  local name=$1
  shift
  local sums errors med worst
  sums=$(awk '/^#score/ { tp += $2; t += $3; f += $4 } END { print tp + 0, t + 0, f + 0 }' "$@")
  errors=$(awk '/^#score/ { for (i = 6; i <= NF; i++) print $i }' "$@" | sort -n)
  if [ -n "$errors" ]; then
    local n
    n=$(echo "$errors" | wc -l)
    med=$(echo "$errors" | sed -n "$(( (n + 1) / 2 ))p")
    worst=$(echo "$errors" | tail -n 1)
  else
    med=-; worst=-
  fi
  echo "$sums" | awk -v name="$name" -v med="$med" -v worst="$worst" '{
    p = $3 ? $1 / $3 : 1; r = $2 ? $1 / $2 : 1; f1 = (p + r) ? 2 * p * r / (p + r) : 0
    printf "%-28s P %.3f  R %.3f  F1 %.3f  boundary median %s worst %s\n", name, p, r, f1, med, worst }'
}
echo "== Vantrel =="
for i in $(seq 0 $((count - 1))); do grep -v '^#' "$work/rec$i/score.vantrel"; done
total "TOTAL vantrel" "$work"/rec*/score.vantrel
echo "== Comskip =="
for i in $(seq 0 $((count - 1))); do grep -v '^#' "$work/rec$i/score.comskip"; done
total "TOTAL comskip" "$work"/rec*/score.comskip
if [ -n "${ACCURACY_ABLATION:-}" ]; then
  echo "== Ablation (classifiers trained on $ACCURACY_ABLATION) =="
  "$root/bench/ablation.sh" "$work" "$count" "$ACCURACY_ABLATION"
fi
