#!/usr/bin/env bash
# Installs what is missing, builds, and finds the commercial breaks of a recording:
#   ./run.sh [recording]
# Without a recording it makes a short demo recording and analyses that. The results
# ("result.txt", "Result.avs") are written next to the recording.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCH=OFF

work="$root/build/run"
mkdir -p "$work"
# The classifier files are read from the working directory.
for clf in logo.clf nologo.clf; do
  if [ -f "$root/data/$clf" ]; then cp "$root/data/$clf" "$work/"; fi
done

# The settings of the folder it is called from, as vantrel itself would read them there.
if [ "$(pwd -P)" != "$(cd "$work" && pwd -P)" ]; then
  if [ -f vantrel.ini ]; then cp vantrel.ini "$work/vantrel.ini"; else rm -f "$work/vantrel.ini"; fi
fi

if [ $# -ge 1 ]; then
  input=$(realpath -- "$1")
else
  input="$work/demo.ts"
  if [ ! -f "$input" ]; then
    if [ -x "$root/build/tools/vantrel-synth" ]; then
      "$root/build/tools/vantrel-synth" --out "$input" --seed 1 --minutes 4
    else
      ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=60 \
        -c:v mpeg2video -q:v 4 "$input"
    fi
  fi
fi
cd "$work"
exec "$root/build/app/vantrel" "$input"
