#!/usr/bin/env bash
# Wall time of a whole vantrel run against the wall time ffmpeg needs only to decode the same
# recording with all its threads, measured in one go on the same files.
#   bench/whole_run.sh [build dir] [threads]
#     BENCH_ROUNDS=n     rounds of each program, alternating (default 3; medians are shown)
#     BENCH_CORES="all 0,1"
#                        core sets to run on: "all", or a CPU list for taskset (default both)
#     BENCH_RECORDINGS="hd hd1080i hdlonggop sd"
#                        which recordings (also: hevc, an HEVC re-encode of hd)
#     BENCH_INI="analyzeaudio=0"
#                        further vantrel.ini lines for every run (for runs with and without a stage)
#     BENCH_LONG=1       also a 2-hour HD recording (24 copies of the 5-minute one joined)
#                        against a 10-minute one (2 copies): peak memory only, one run each
# Makes (once) in <build>/bench-media a 5 minute 1080p H.264 TS and a 10 minute 576i MPEG-2
# TS with vantrel-synth (or the ffmpeg tool when the synthesizer is not built), and from the
# 1080p one with the ffmpeg tool a 1080i re-encode (MBAFF, top field first) and a long-GOP
# re-encode (a key frame every 10 s). Prints for each recording and core set the median wall
# time, CPU time and peak memory of both programs, their ratio (median of the rounds' ratios),
# and the time of each vantrel stage in the median vantrel run. threads (default 0: one per
# core) goes to vantrel.ini; with threads=1 the run is the plain sequential one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
threads=${2:-0}
rounds=${BENCH_ROUNDS:-3}
cores=${BENCH_CORES:-all 0,1}
recordings=${BENCH_RECORDINGS:-hd hd1080i hdlonggop sd}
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

# $1 file, $2 source, further: video encoder options. The same pictures coded another way.
make_reencode() {
  [ -s "$1" ] && return 0
  echo "making $(basename "$1") ..." >&2
  local out=$1 in=$2
  shift 2
  ffmpeg -nostdin -v error -y -i "$in" -map 0:v -map 0:a? "$@" -c:a copy -f mpegts "$out.part.ts"
  mv "$out.part.ts" "$out"
}

# $1 file, $2 source, $3 copies: the source joined to itself (timestamps start again at
# each join, as in a recording that spans a channel's restart).
make_joined() {
  [ -s "$1" ] && return 0
  echo "making $(basename "$1") ..." >&2
  for ((i = 0; i < $3; ++i)); do cat "$2"; done >"$1.part.ts"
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

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# $1 work folder, $2 recording: the settings and classifiers of a run, and the frame index
# built once beside the copy, as on any first run, so that every timed run sees the same
# state (vantrel reads the index, ffmpeg needs none).
prepare() {
  ln -s "$2" "$1/rec.ts"
  printf '1\n1.0 1\n4 0.5 1\n' >"$1/logo.clf"
  printf '0\n' >"$1/nologo.clf"
  printf 'threads=%s\n' "$threads" >"$1/vantrel.ini"
  if [ -n "${BENCH_INI:-}" ]; then printf '%s\n' "$BENCH_INI" >>"$1/vantrel.ini"; fi
  (cd "$1" && "$build/app/vantrel" rec.ts >/dev/null 2>&1) || true
}

file_of() {
  case $1 in
    hd) echo "$media/hd-5min.ts" ;;
    hd1080i) echo "$media/hd1080i-5min.ts" ;;
    hdlonggop) echo "$media/hd-longgop-5min.ts" ;;
    hevc) echo "$media/hevc-5min.ts" ;;
    sd) echo "$media/sd-10min.ts" ;;
    *) echo "unknown recording $1" >&2; exit 2 ;;
  esac
}

make_recording "$media/hd-5min.ts" hd 5 11
for rec in $recordings; do
  case $rec in
    hd1080i) make_reencode "$media/hd1080i-5min.ts" "$media/hd-5min.ts" -c:v libx264 -preset superfast -crf 23 \
      -x264-params interlaced=1:tff=1:keyint=50:min-keyint=25:bframes=3 ;;
    hdlonggop) make_reencode "$media/hd-longgop-5min.ts" "$media/hd-5min.ts" -c:v libx264 -preset superfast -crf 23 \
      -x264-params keyint=250:min-keyint=250:scenecut=0:bframes=3 ;;
    hevc) make_reencode "$media/hevc-5min.ts" "$media/hd-5min.ts" -c:v libx265 -preset ultrafast -crf 26 \
      -x265-params keyint=50:min-keyint=25:log-level=error ;;
    sd) make_recording "$media/sd-10min.ts" sd 10 12 ;;
  esac
done

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $rounds alternating rounds, medians"
for rec in $recordings; do
  file=$(file_of "$rec")
  for set in $cores; do
    run=()
    label="all cores"
    if [ "$set" != all ]; then run=(taskset -c "$set"); label="cores $set"; fi
    work=$(mktemp -d)
    prepare "$work" "$file"
    # The two programs in turns: other work on the machine then weighs on both alike.
    : >"$work/f.txt"
    : >"$work/v.txt"
    : >"$work/r.txt"
    for ((round = 0; round < rounds; ++round)); do
      err=/dev/null
      read -r fw fc fm < <(measure "${run[@]}" ffmpeg -nostdin -v error -threads 0 -i "$file" -map 0:v -f null -)
      echo "$fw $fc $fm" >>"$work/f.txt"
      err="$work/stages$round.txt"
      read -r vw vc vm < <(cd "$work" && measure env VANTREL_STAGE_TIMES=1 "${run[@]}" "$build/app/vantrel" rec.ts)
      echo "$vw $vc $vm $round" >>"$work/v.txt"
      awk -v v="$vw" -v f="$fw" 'BEGIN { print v / f }' >>"$work/r.txt"
    done
    col() { awk -v c="$2" '{ print $c }' "$1" | median; }
    fwall=$(col "$work/f.txt" 1) fcpu=$(col "$work/f.txt" 2) fmem=$(col "$work/f.txt" 3)
    vwall=$(col "$work/v.txt" 1) vcpu=$(col "$work/v.txt" 2) vpeak=$(awk '$3 > m { m = $3 } END { print m }' "$work/v.txt")
    ratio=$(median <"$work/r.txt")
    spread=$(sort -g "$work/r.txt" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f - %.2f", lo, hi }')
    middle=$(sort -g -k1,1 "$work/v.txt" | awk -v n="$rounds" 'NR == int((n + 1) / 2) { print $4 }')
    echo
    echo "$(basename "$file") (threads=$threads, $label)"
    printf '  ffmpeg decode   %7.2f s wall %7.2f s cpu %7.1f MB peak\n' "$fwall" "$fcpu" "$(awk -v k="$fmem" 'BEGIN { print k / 1024 }')"
    printf '  vantrel run     %7.2f s wall %7.2f s cpu %7.1f MB peak (of all runs)\n' "$vwall" "$vcpu" "$(awk -v k="$vpeak" 'BEGIN { print k / 1024 }')"
    printf '  ratio (wall)    %7.2f   (rounds: %s)\n' "$ratio" "$spread"
    echo "  stages of the median vantrel run:"
    grep -E '^(stage|workers|decoder-threads)' "$work/stages$middle.txt" | sed 's/^/    /' || true
    # What the frame stages decoded (pictures and seeks) and the middle frames kept or decoded again.
    grep -E -- '-(pictures-decoded|seeks) |^middle-frames-' "$work/stages$middle.txt" | sed 's/^/    /' || true
    rm -rf "$work"
  done
done

if [ "${BENCH_LONG:-0}" = 1 ]; then
  make_joined "$media/hd-10min.ts" "$media/hd-5min.ts" 2
  make_joined "$media/hd-2h.ts" "$media/hd-5min.ts" 24
  echo
  echo "peak memory against length (threads=$threads, one run each):"
  for file in "$media/hd-10min.ts" "$media/hd-2h.ts"; do
    work=$(mktemp -d)
    prepare "$work" "$file"
    err=/dev/null
    read -r vw vc vm < <(cd "$work" && measure "$build/app/vantrel" rec.ts)
    printf '  %-16s %8.2f s wall %8.2f s cpu %7.1f MB peak\n' "$(basename "$file")" "$vw" "$vc" "$(awk -v k="$vm" 'BEGIN { print k / 1024 }')"
    rm -rf "$work"
  done
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
