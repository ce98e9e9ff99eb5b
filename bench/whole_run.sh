#!/usr/bin/env bash
# Wall time of a whole vantrel run against the wall time ffmpeg needs only to decode the same
# recording with all its threads, measured in one go on the same files.
#   bench/whole_run.sh [build dir] [threads]     (BENCH_ROUNDS=n: runs of each, default 2)
# Makes (once) a 5 minute 1080p H.264 TS and a 10 minute 576i MPEG-2 TS in <build>/bench-media
# with vantrel-synth, or with the ffmpeg tool when the synthesizer is not built. Prints for
# each recording the wall time, CPU time and peak memory of both programs, their ratio, and
# the time of each vantrel stage. threads (default 0: one per core) goes to vantrel.ini;
# with threads=1 the run is the plain sequential one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
threads=${2:-0}
rounds=${BENCH_ROUNDS:-2}
media="$build/bench-media"
mkdir -p "$media"

# $1 file, $2 sd|hd, $3 minutes, $4 seed
make_recording() {
  [ -s "$1" ] && return 0
  echo "making $(basename "$1") ..." >&2
  if [ -x "$build/tools/vantrel-synth" ]; then
    "$build/tools/vantrel-synth" --format "$2" --minutes "$3" --seed "$4" --out "$1.part.ts" >/dev/null
  else
    # Scene changes every few seconds from several test patterns, a static logo in a corner.
    local size=720x576 codec=(-c:v mpeg2video -b:v 6M -g 12 -flags +ilme+ildct)
    if [ "$2" = hd ]; then size=1920x1080 codec=(-c:v libx264 -preset veryfast -b:v 8M -g 50); fi
    local seconds
    seconds=$(awk -v m="$3" 'BEGIN { print int(m * 60) }')
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=$seconds" \
      -f lavfi -i "mandelbrot=size=$size:rate=25" \
      -filter_complex "[0:v][1:v]blend=all_expr='if(lt(mod(T,7),3.5),A,B)',drawbox=x=iw/16:y=ih/16:w=iw/8:h=ih/12:color=white@0.6:t=fill[v]" \
      -map "[v]" -t "$seconds" "${codec[@]}" -f mpegts "$1.part.ts"
  fi
  mv "$1.part.ts" "$1"
}

# Runs a command and prints "wall cpu peak_kb" from GNU time; its standard error goes to $err.
measure() {
  local out
  out=$(mktemp)
  /usr/bin/time -f "%e %U %S %M" -o "$out" "$@" >/dev/null 2>"$err" || true
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$out"
  rm -f "$out"
}

make_recording "$media/hd-5min.ts" hd 5 11
make_recording "$media/sd-10min.ts" sd 10 12

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for rec in "$media/hd-5min.ts" "$media/sd-10min.ts"; do
  work=$(mktemp -d)
  # The frame index is built once beside the copy, as on any first run, so that both timed
  # runs below see the same state (vantrel reads the index, ffmpeg needs none).
  ln -s "$rec" "$work/rec.ts"
  printf '1\n1.0 1\n4 0.5 1\n' >"$work/logo.clf"
  printf '0\n' >"$work/nologo.clf"
  printf 'threads=%s\n' "$threads" >"$work/vantrel.ini"
  (cd "$work" && "$build/app/vantrel" rec.ts >/dev/null 2>&1) || true

  # The two programs in turns, the fastest of each kept: other work on the machine then
  # weighs on both alike.
  fwall=""; vwall=""; vpeak=0
  for ((round = 0; round < rounds; ++round)); do
    err=/dev/null
    read -r w c m < <(measure ffmpeg -nostdin -v error -threads 0 -i "$rec" -map 0:v -f null -)
    if [ -z "$fwall" ] || awk -v a="$w" -v b="$fwall" 'BEGIN { exit !(a < b) }'; then fwall=$w fcpu=$c fmem=$m; fi
    err="$work/stages.txt"
    read -r w c m < <(cd "$work" && measure env VANTREL_STAGE_TIMES=1 "$build/app/vantrel" rec.ts)
    [ "$m" -gt "$vpeak" ] && vpeak=$m
    if [ -z "$vwall" ] || awk -v a="$w" -v b="$vwall" 'BEGIN { exit !(a < b) }'; then
      vwall=$w vcpu=$c vmem=$m
      stages=$(grep -E '^(stage|workers)' "$work/stages.txt" || true)
    fi
  done
  echo
  echo "$(basename "$rec") (threads=$threads)"
  printf '  ffmpeg decode   %7.2f s wall %7.2f s cpu %7.1f MB peak\n' "$fwall" "$fcpu" "$(awk -v k="$fmem" 'BEGIN { print k / 1024 }')"
  printf '  vantrel run     %7.2f s wall %7.2f s cpu %7.1f MB peak (of all runs)\n' "$vwall" "$vcpu" "$(awk -v k="$vpeak" 'BEGIN { print k / 1024 }')"
  printf '  ratio (wall)    %7.2f\n' "$(awk -v v="$vwall" -v f="$fwall" 'BEGIN { print v / f }')"
  echo "  stages of the fastest vantrel run:"
  echo "$stages" | sed 's/^/    /'
  rm -rf "$work"
done
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
