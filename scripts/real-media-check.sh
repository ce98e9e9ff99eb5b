#!/usr/bin/env bash
# Real-media check: the sample and test videos that Debian packages ship, read through the media
# sources with vantrel-frames, against ffmpeg's framemd5 of the same files, frame by frame, in
# sequence and shuffled, and their frame rates against ffprobe's. AVI files are also read
# through AVISource, which must agree with ffmpeg's pictures too (a null frame repeats the
# picture before it).
#
#   scripts/real-media-check.sh [BUILD_DIR]       (default: build-test)
#
# The packages are fetched with `apt-get download` and unpacked with `dpkg -x` into a cache
# folder (REAL_MEDIA_CACHE, default ~/.cache/vantrel-real-media), nothing is installed; a cache
# that holds them is used as it is. MAX_FRAMES caps the frames compared per file (default 300),
# except for the files listed in full_files, which are always compared whole. ONLY (a regular
# expression) limits the check to the files whose names match.
# Fails on any difference, naming the file and the first frames that differ.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-test}
case "$build" in /*) ;; *) build=$root/$build ;; esac
frames_tool=$build/tools/vantrel-frames
cache=${REAL_MEDIA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel-real-media}
max_frames=${MAX_FRAMES:-300}
seed=${SHUFFLE_SEED:-17}

packages=(opencv-doc forensics-samples-files wx3.2-examples k3b-data devede kodi-pvr-mythtv python3-mecavideo
          gem-doc python-pygame-doc psychtoolbox-3-common kphotoalbum mrpt-common)

# Package, then path inside it.
files=(
  "opencv-doc usr/share/doc/opencv-doc/examples/data/Megamind.avi"
  "opencv-doc usr/share/doc/opencv-doc/examples/data/Megamind_bugy.avi"
  "opencv-doc usr/share/doc/opencv-doc/examples/data/tree.avi"
  "opencv-doc usr/share/doc/opencv-doc/examples/data/vtest.avi"
  "forensics-samples-files usr/share/forensics-samples/original-files/movie2/movie-hello.mpeg"
  "forensics-samples-files usr/share/forensics-samples/original-files/movie2/movie-hello.mp4"
  "forensics-samples-files usr/share/forensics-samples/original-files/movie2/movie-hello.avi"
  "forensics-samples-files usr/share/forensics-samples/original-files/movie2/movie-hello.ogg"
  "forensics-samples-files usr/share/forensics-samples/original-files/movie1/VID_20191220_170832.mp4"
  "wx3.2-examples usr/share/doc/wx3.2-examples/examples/samples/splash/press.mpg"
  "k3b-data usr/share/k3b/extra/k3bphotovcd.mpg"
  "k3b-data usr/share/k3b/extra/k3bphotosvcd.mpg"
  "devede usr/share/devedeng/base_pal.mpg"
  "devede usr/share/devedeng/base_pal_wide.mpg"
  "devede usr/share/devedeng/base_ntsc.mpg"
  "devede usr/share/devedeng/base_ntsc_wide.mpg"
  "kodi-pvr-mythtv usr/share/kodi/addons/pvr.mythtv/resources/channel_unavailable.ts"
  "python3-mecavideo usr/share/pymecavideo/data/video/balle1-vp9.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/balle-jbart.mp4"
  "python3-mecavideo usr/share/pymecavideo/data/video/Principe_inertie.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/Force_constante.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/retroMars2018.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/g1.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/g2.avi"
  "python3-mecavideo usr/share/pymecavideo/data/video/Effet_force_magnetique.ogv"
  "gem-doc usr/share/gem/examples/data/anim-1.mov"
  "gem-doc usr/share/gem/examples/data/homer.avi"
  "gem-doc usr/share/gem/examples/data/alea.mpg"
  "python-pygame-doc usr/share/doc/python-pygame-doc/examples/data/blue.mpg"
  "psychtoolbox-3-common usr/share/psychtoolbox-3/PsychTests/Testmovie.avi"
  "psychtoolbox-3-common usr/share/psychtoolbox-3/PsychDemos/MovieDemos/DualDiscs.mov"
  "kphotoalbum usr/share/kphotoalbum/demo/movie.avi"
  "mrpt-common usr/share/mrpt/datasets/dummy_video.avi"
)
# Compared whole whatever MAX_FRAMES says.
full_files=" Megamind.avi tree.avi movie-hello.mpeg press.mpg "
# Capped lower: 4096x4096 HuffYUV takes seconds per frame through ffmpeg's RGB conversion.
small_caps=" Testmovie.avi:3 "

fail() { echo "real-media-check: $*" >&2; exit 1; }
[ -x "$frames_tool" ] || fail "no $frames_tool; build first"
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || fail "needs ffmpeg and ffprobe (apt-get install ffmpeg)"

# ---- fetch ---------------------------------------------------------------------------------
mkdir -p "$cache/debs" "$cache/root" || fail "cannot create $cache"
for p in "${packages[@]}"; do
  [ -e "$cache/root/$p/.unpacked" ] && continue
  deb=$(ls "$cache/debs/${p}_"*.deb 2>/dev/null | head -1)
  if [ -z "$deb" ]; then
    # A machine whose package lists were never fetched knows no package: fetch them once (as
    # root) and try again.
    if ! (cd "$cache/debs" && apt-get download -q "$p" >/dev/null 2>&1); then
      if [ "$(id -u)" = 0 ] && [ -z "${lists_updated:-}" ]; then
        apt-get update -qq >/dev/null 2>&1 || true
        lists_updated=1
      fi
      (cd "$cache/debs" && apt-get download -q "$p" >/dev/null 2>&1) || fail "cannot download the package $p"
    fi
    deb=$(ls "$cache/debs/${p}_"*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || fail "cannot download the package $p"
  fi
  rm -rf "$cache/root/$p"
  dpkg -x "$deb" "$cache/root/$p" || fail "cannot unpack $deb"
  touch "$cache/root/$p/.unpacked"
done

# ---- compare -------------------------------------------------------------------------------
work=$(mktemp -d) || fail "cannot create a temporary folder"
trap 'rm -rf "$work"' EXIT

# The hash column of framemd5 lines, one per line; with "pts hash" when asked.
hashes() { grep -v '^#' | awk -F', *' '{print $6}'; }
pts_hashes() { grep -v '^#' | awk -F', *' '{print $3, $6}'; }
# "frame N: ours X, ffmpeg Y" for the first lines that differ.
first_differences() {
  paste -d' ' "$1" "$2" | awk '$1 != $2 { printf "  frame %d: vantrel %s, ffmpeg %s\n", NR - 1, $1, $2; if (++n == 3) exit }'
}

failures=0 checked=0 packages_seen=""
report() { printf '%-34s %-28s %s\n' "$1" "$2" "$3"; }
for entry in "${files[@]}"; do
  package=${entry%% *}
  path=$cache/root/$package/${entry#* }
  name=$(basename "$path")
  [[ "$name" =~ ${ONLY:-.} ]] || continue
  [ -f "$path" ] || { report "$name" "$package" "MISSING"; failures=$((failures + 1)); continue; }
  pix=$(ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt -of csv=p=0 "$path" | head -1)
  # Pictures in RGB or with a palette reach the scripts as 4:2:0: ffmpeg converts them the same
  # way before taking the luma.
  case "$pix" in yuv*|gray*|nv*) filter=extractplanes=y ;; *) filter=format=yuv420p,extractplanes=y ;; esac
  limit=()
  cap=$max_frames
  case "$full_files" in *" $name "*) cap=0 ;; esac
  case "$small_caps" in *" $name:"*) cap=${small_caps#* $name:}; cap=${cap%% *} ;; esac
  [ "$cap" -gt 0 ] && limit=(-frames:v "$cap")
  if ! ffmpeg -nostdin -v error -i "$path" -map 0:v:0 -fps_mode passthrough "${limit[@]}" -vf "$filter" \
         -f framemd5 - 2>"$work/ffmpeg.err" >"$work/ref.md5"; then
    report "$name" "$package" "FAIL: ffmpeg cannot decode it: $(head -1 "$work/ffmpeg.err")"
    failures=$((failures + 1)); continue
  fi
  hashes <"$work/ref.md5" >"$work/ref"
  count=$(wc -l <"$work/ref")
  list=()
  if [ "$cap" -gt 0 ]; then
    list=(--frames "0-$((count - 1))")
  fi
  problems=()
  if ! "$frames_tool" --md5 --no-index-cache "${list[@]}" "$path" >"$work/seq.md5" 2>"$work/err"; then
    problems+=("sequence: $(head -1 "$work/err")")
  else
    hashes <"$work/seq.md5" >"$work/seq"
    # The frame rate: the stream's own, as ffprobe gives it (its average or its base rate).
    tb=$(sed -n 's/^#tb 0: //p' "$work/seq.md5")
    rates=$(ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate,r_frame_rate -of csv=p=0 "$path" | head -1)
    if ! awk -v tb="$tb" -v rates="$rates" 'BEGIN {
           split(tb, t, "/"); ours = t[2] / t[1]; n = split(rates, r, ",")
           for (i = 1; i <= n; ++i) { split(r[i], q, "/"); if (q[2] > 0 && q[1] > 0 && (ours / (q[1] / q[2]) - 1) ^ 2 < 1e-4) exit 0 }
           exit 1 }'; then
      problems+=("frame rate ${tb#*/}/${tb%/*}, ffprobe says $rates")
    fi
    ours=$(grep -v '^#' "$work/seq.md5" | wc -l)
    if ! cmp -s "$work/seq" "$work/ref"; then
      problems+=("in sequence, $(paste -d' ' "$work/seq" "$work/ref" | awk '$1 != $2' | wc -l) of $count frames differ (ours: $ours)")
      problems+=("$(first_differences "$work/seq" "$work/ref")")
    fi
  fi
  # Shuffled, with several decoder threads: every frame once in an order drawn from the seed.
  shuffled=$(seq 0 $((count - 1)) | shuf --random-source=<(yes "$seed") | paste -sd,)
  if ! "$frames_tool" --md5 --no-index-cache --threads 4 --frames "$shuffled" "$path" >"$work/shuf.md5" 2>"$work/err"; then
    problems+=("shuffled: $(head -1 "$work/err")")
  else
    grep -v '^#' "$work/shuf.md5" | awk -F', *' '{print $3, $6}' | sort -n | awk '{print $2}' >"$work/shuf"
    if ! cmp -s "$work/shuf" "$work/ref"; then
      problems+=("shuffled, $(paste -d' ' "$work/shuf" "$work/ref" | awk '$1 != $2' | wc -l) of $count frames differ")
      problems+=("$(first_differences "$work/shuf" "$work/ref")")
    fi
  fi
  # AVISource: frame n of an AVI is its sample n. Where ffmpeg skips empty samples (null
  # frames), the pts of its lines name the samples, and AVISource repeats the picture before
  # each skipped one; elsewhere the frames follow each other.
  case "$name" in
    *.avi|*.AVI)
      printf 'AVISource("%s")\n' "$path" >"$work/avi.avs"
      pts_hashes <"$work/ref.md5" >"$work/ref.pts"
      first_pts=$(head -1 "$work/ref.pts" | cut -d' ' -f1)
      last_pts=$(tail -1 "$work/ref.pts" | cut -d' ' -f1)
      if [ $((last_pts - first_pts + 1)) -eq "$count" ]; then
        awk '{ print NR - 1, $2 }' "$work/ref.pts" >"$work/ref.map"
        last_pts=$((count - 1))
      else
        cp "$work/ref.pts" "$work/ref.map"
      fi
      if ! "$frames_tool" --md5 --no-index-cache --frames "0-$last_pts" "$work/avi.avs" >"$work/avi.md5" 2>"$work/err"; then
        problems+=("AVISource: $(head -1 "$work/err")")
      else
        hashes <"$work/avi.md5" >"$work/avi"
        verdict=$(awk 'NR == FNR { want[$1] = $2; next }
                       { n = FNR - 1; if (n in want) { expect = want[n]; seen = 1 }
                         if (!seen) next
                         if ($1 != expect) { bad++; if (bad <= 3) printf "  AVISource frame %d: %s, ffmpeg %s\n", n, $1, expect } }
                       END { if (bad) printf "AVISource: %d frames differ\n", bad }' "$work/ref.map" "$work/avi")
        [ -n "$verdict" ] && problems+=("$verdict")
      fi
      ;;
  esac
  checked=$((checked + 1))
  case " $packages_seen " in *" $package "*) ;; *) packages_seen="$packages_seen $package" ;; esac
  if [ ${#problems[@]} -eq 0 ]; then
    report "$name" "$package" "ok, $count frames"
  else
    report "$name" "$package" "FAIL"
    printf '  %s\n' "${problems[@]}"
    failures=$((failures + 1))
  fi
done
npackages=$(wc -w <<<"$packages_seen")
echo "real-media-check: $checked files from $npackages packages, $failures failed"
[ "$failures" -eq 0 ]
