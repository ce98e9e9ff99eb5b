#!/usr/bin/env bash
# Checks that this tree's vantrel writes what another revision's writes, byte for byte: every
# file of both call forms (beside the recording, and --output-dir), standard output and error
# and the exit status, on synthetic SD, HD and random-profile recordings and an MPEG-4 AVI.
#
#   scripts/outputs-match.sh [REV] [BUILD_DIR]     (default: main, build-test)
#
# REV is exported with `git archive` into a scratch folder and built there (vantrel and
# vantrel-synth only); BUILD_DIR holds this tree's build. Exits 1 naming the first files that
# differ.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-main}
build=${2:-$root/build-test}
case "$build" in /*) ;; *) build=$root/$build ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-outputs-match.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
git -C "$root" archive "$rev" | tar -x -C "$work" --one-top-level=base
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BUILD_TESTS=OFF \
  -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/base/build" --parallel "$(nproc)" --target vantrel vantrel-synth >/dev/null

synth=$work/base/build/tools/vantrel-synth
cd "$work"
"$synth" --out sd.ts --seed 3 --minutes 3 --breaks 1 >/dev/null 2>&1
"$synth" --out hd.ts --seed 5 --minutes 1.5 --breaks 1 --format hd >/dev/null 2>&1
"$synth" --out random.ts --seed 11 --minutes 3 --profile random >/dev/null 2>&1
ffmpeg -nostdin -v error -y -i sd.ts -c:v mpeg4 -q:v 4 -an sd.avi

status=0
for recording in sd.ts hd.ts random.ts sd.avi; do
  for side in base this; do
    bin=$work/base/build/app/vantrel
    [ "$side" = this ] && bin=$build/app/vantrel
    # Both run in the same folder, since the scripts written for --output-dir name the input
    # by its absolute path.
    dir=$work/run
    rm -rf "$dir"
    mkdir -p "$dir/out"
    cp -p "$recording" "$root"/data/*.clf "$dir"/
    (set +e; cd "$dir" && export HOME="$dir" XDG_CACHE_HOME="$dir/cache"
      "$bin" "$recording" >stdout.txt 2>stderr.txt; echo $? >status.txt
      "$bin" --output-dir out "$recording" >stdout2.txt 2>stderr2.txt; echo $? >status2.txt)
    mv "$dir" "$work/run-$side-$recording"
  done
  if diff -r "run-base-$recording" "run-this-$recording" >/dev/null; then
    echo "$recording: the same ($(find "run-this-$recording" -type f | wc -l) files)"
  else
    echo "$recording: differs"
    diff -rq "run-base-$recording" "run-this-$recording" || true
    status=1
  fi
done
exit $status
