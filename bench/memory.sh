#!/usr/bin/env bash
# Peak memory of one vantrel run on 10 and on 60 minutes of synthetic 1080p, and their ratio.
# Beyond the per-shot records nothing may grow with the recording's length, so the ratio
# must stay below 1.2.
#   bench/memory.sh [build folder]
# The recordings are made once by vantrel-synth and kept in <build>/bench-media: the 10
# minutes directly, the 60 minutes as that recording six times over, joined into one stream
# with continuous timestamps (making HD takes about as long as playing it). Each run starts
# without a cached frame index, so both do the same work; the two run at the same time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/install-deps.sh" time
if [ ! -x "$build/app/vantrel" ] || [ ! -x "$build/tools/vantrel-synth" ]; then
  "$root/scripts/build.sh" "$build" -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF
fi
media="$build/bench-media"
mkdir -p "$media"

synth() {  # seed minutes output (vantrel-synth itself writes under another name and renames)
  if [ ! -f "$3" ]; then
    "$build/tools/vantrel-synth" --format hd --seed "$1" --minutes "$2" --out "$3" >/dev/null
  fi
}

ten="$media/hd-10min.ts"
sixty="$media/hd-60min.ts"
synth 1 10 "$ten"
if [ ! -f "$sixty" ]; then
  list="$media/hd-60min.list"
  : >"$list"
  for _ in 1 2 3 4 5 6; do echo "file '$ten'" >>"$list"; done
  ffmpeg -v error -nostdin -y -f concat -safe 0 -i "$list" -map 0 -c copy -f mpegts "$sixty.part.ts"
  mv "$sixty.part.ts" "$sixty"
fi

work="$build/bench-memory"
mkdir -p "$work"
if [ -f "$root/data/logo.clf" ] && [ -f "$root/data/nologo.clf" ]; then
  cp "$root/data/logo.clf" "$root/data/nologo.clf" "$work/"
else
  printf '1\n1.0 1\n1 0.5 1\n' >"$work/logo.clf"
  cp "$work/logo.clf" "$work/nologo.clf"
fi

# One run in a folder of its own; its /usr/bin/time report lands in <name>.time.
run() {  # name recording
  local dir="$work/$1"
  mkdir -p "$dir"
  cp "$work/logo.clf" "$work/nologo.clf" "$dir/"
  # Through a link in the run's folder, so that the two runs write their source script,
  # frame index and results each into a folder of its own.
  ln -sf "$2" "$dir/rec.ts"
  rm -f "$dir/rec.ts.vtindex"
  rm -rf "$dir/cache"
  (cd "$dir" && XDG_CACHE_HOME="$dir/cache" /usr/bin/time -v "$build/app/vantrel" "$dir/rec.ts" >"$work/$1.out" 2>"$work/$1.time") ||
    { echo "vantrel failed on $2:" >&2; tail -n 5 "$work/$1.out" "$work/$1.time" >&2; return 1; }
}
field() { awk -F': ' -v k="$2" 'index($0, k) {print $2}' "$work/$1.time"; }

# Both at once: each process's peak is its own, and the long one sets the time.
run 10min "$ten" & a=$!
run 60min "$sixty" & b=$!
wait $a
wait $b
p10=$(field 10min "Maximum resident set size")
p60=$(field 60min "Maximum resident set size")
echo "10 minutes: $ten: peak resident ${p10} kB, wall $(field 10min "Elapsed (wall clock)")"
echo "60 minutes: $sixty: peak resident ${p60} kB, wall $(field 60min "Elapsed (wall clock)")"
awk -v a="$p10" -v b="$p60" 'BEGIN {
  r = b / a
  printf "ratio 60/10 minutes: %.3f (%s)\n", r, r < 1.2 ? "below 1.2" : "NOT below 1.2"
  exit r < 1.2 ? 0 : 1
}'
