#!/usr/bin/env bash
# Runs two vantrel binaries over the same recordings, one folder each, and compares every file
# they leave and their standard output byte by byte: for checking that a change of the code's
# shape leaves every result as it was.
#   scripts/compare-outputs.sh REFERENCE_VANTREL NEW_VANTREL [work dir] [threads...]
# The recordings (made once in the work dir, with the ffmpeg tool and the new build's
# vantrel-synth): SD and HD transport streams, an MP4, an MKV, AVI files of raw YV12 and YUY2
# frames read by AVISource in their own colour type, and a script input that trims a
# recording. (RGB frames reach the stages only from in-memory sources: the unit tests.) Every run has the debug
# outputs on. The threads default to "1 4". Exits 1 when any file differs.
set -euo pipefail
ref=$(realpath "$1")
new=$(realpath "$2")
work=${3:-/tmp/vantrel-compare}
shift 3 2>/dev/null || shift $#
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 4)
synth=$(dirname "$new")/../tools/vantrel-synth
media="$work/media"
mkdir -p "$media"

make() {  # $1 name, then the command that writes $media/$1
  local name=$1
  shift
  [ -s "$media/$name" ] && return 0
  "$@" >/dev/null 2>&1 || { echo "cannot make $name" >&2; exit 2; }
}
make sd.ts "$synth" --format sd --minutes 0.4 --seed 31 --logo-corner tr --out "$media/sd.ts"
make hd.ts "$synth" --format hd --minutes 0.2 --seed 32 --out "$media/hd.ts"
make nologo.ts "$synth" --format sd --minutes 0.3 --seed 33 --no-logo --bars pillarbox --out "$media/nologo.ts"
make clip.mp4 ffmpeg -v error -y -i "$media/sd.ts" -t 12 -c:v libx264 -preset ultrafast -g 25 -an "$media/clip.mp4"
make clip.mkv ffmpeg -v error -y -i "$media/sd.ts" -t 12 -c:v mpeg4 -q:v 4 -an "$media/clip.mkv"
for fmt in yuv420p:yv12 yuyv422:yuy2; do
  make "${fmt#*:}.avi" ffmpeg -v error -y -i "$media/sd.ts" -t 6 -vf scale=360:288 -c:v rawvideo \
    -pix_fmt "${fmt%%:*}" -an "$media/${fmt#*:}.avi"
done

# name: input file | script text (empty: the file itself) | further settings | options (an
# option call into out/ instead of the plain call)
cases=(
  "sd|sd.ts||"
  "hd|hd.ts||"
  "nologo-quarter|nologo.ts||quaterframesd=1"
  "logo-off|sd.ts||analyzelogo=0"
  "mp4|clip.mp4||"
  "mkv|clip.mkv||"
  "yv12|yv12.avi||"
  "yv12-avisource|yv12.avi|AVISource(\"yv12.avi\")|"
  "yuy2-avisource|yuy2.avi|AVISource(\"yuy2.avi\")|"
  "script|sd.ts|DirectShowSource(\"sd.ts\").Trim(17, 0)|"
  "options|sd.ts|||--output-dir out --edl --chapters --frame-list --timeline out/t.png"
)

run() {  # $1 binary, $2 folder, $3 input, $4 script, $5 settings, $6 threads, $7 options
  # Every run takes place in the same folder, since the scripts name the recording's full
  # path, and is then moved to its own.
  local dir="$work/run"
  rm -rf "$dir" "$2"
  mkdir -p "$dir/out" "$(dirname "$2")"
  cp "$media/$3" "$dir/"
  printf '1\n1.0 1\n4 0.5 1\n' >"$dir/logo.clf"
  printf '0\n' >"$dir/nologo.clf"
  printf 'debugoutput=1\nwriteDebugScript=1\nextractCommercial=1\nwriteTimeline=1\nwriteEdl=1\nwriteChapters=1\nwriteFrameList=1\nthreads=%s\n%s\n' "$6" "$5" >"$dir/vantrel.ini"
  local input=$3
  if [ -n "$4" ]; then
    printf '%s\n' "$4" >"$dir/input.avs"
    input=input.avs
  fi
  (
    cd "$dir" || exit 2
    status=0
    # shellcheck disable=SC2086 # the options are words
    "$1" $7 "$input" >stdout.txt 2>stderr.txt || status=$?
    echo "exit $status" >>stdout.txt
  )
  # The frame index cache and the inputs are no outputs.
  rm -f "$dir/$3" "$dir/$3".vtindex "$dir/vantrel.ini" "$dir/logo.clf" "$dir/nologo.clf" "$dir/input.avs"
  mv "$dir" "$2"
}

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name input script settings options <<<"$c"
  for t in "${threads[@]}"; do
    run "$ref" "$work/ref/$name-$t" "$input" "$script" "$settings" "$t" "$options"
    run "$new" "$work/new/$name-$t" "$input" "$script" "$settings" "$t" "$options"
    if diff -r "$work/ref/$name-$t" "$work/new/$name-$t" >/dev/null; then
      echo "same     $name threads=$t ($(ls "$work/new/$name-$t" | wc -l) files)"
    else
      echo "DIFFERS  $name threads=$t"
      diff -rq "$work/ref/$name-$t" "$work/new/$name-$t" | head -5 || true
      failed=1
    fi
    # Every thread count gives the files of the first.
    if ! diff -r "$work/new/$name-${threads[0]}" "$work/new/$name-$t" >/dev/null; then
      echo "DIFFERS  $name threads=$t against threads=${threads[0]}"
      failed=1
    fi
  done
done
exit $failed
