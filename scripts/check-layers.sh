#!/usr/bin/env bash
# Fails when a library reaches upward: a folder that includes a header of a higher layer or
# of another folder of its own layer, or whose CMakeLists.txt links such a library. Each
# folder is one static library named vantrel_<folder>; the layers, lowest first:
#
#   layer  folders                  what they hold
#   0      mediatypes               value types: stream records, FourCC, colour types
#   1      platform                 FFmpeg, FreeType and the frame server's scripts
#   2      videolib                 the video library: AVI sources, writers, raw streams
#   3      core                     the analyzer's context, settings, frame reader, workers
#   4      shots logo decision      the stages, which never reach into each other
#   5      output                   the result files, the scripts, the sidecars
#   6      app                      the program: command line, source script, pipeline
#   7      tools                    the programs beside the detector
#
# Folders of the table that do not exist are skipped; tests and bench sit above everything.
#   scripts/check-layers.sh [source root]
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

declare -A layer=(
  [mediatypes]=0 [platform]=1 [videolib]=2 [core]=3
  [shots]=4 [logo]=4 [decision]=4 [output]=5 [app]=6 [tools]=7
)
# Known exceptions, "from to": reaches the table forbids but the tree still has.
declare -A allowed=()

failures=0
complain() {
  echo "layers: $*" >&2
  failures=$((failures + 1))
}

# May folder $1 use folder $2?
may_use() {
  [ "$1" = "$2" ] && return 0
  [ -n "${allowed["$1 $2"]:-}" ] && return 0
  [ "${layer[$2]}" -lt "${layer[$1]}" ]
}

for folder in "${!layer[@]}"; do
  [ -d "$root/$folder" ] || continue
  # Includes of the form #include "folder/..."
  while IFS=: read -r file line text; do
    used=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^/"]+)\/.*/\1/' <<<"$text")
    [ -n "${layer[$used]:-}" ] || continue
    may_use "$folder" "$used" || complain "${file#"$root"/}:$line includes $used/ from layer ${layer[$folder]} ($folder), layer ${layer[$used]}"
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$root/$folder" || true)
  # Libraries linked: vantrel_<folder> names in the folder's CMake files.
  while IFS=: read -r file line text; do
    for lib in $(grep -oE 'vantrel_[a-z]+' <<<"$text"); do
      used=${lib#vantrel_}
      [ -n "${layer[$used]:-}" ] || continue
      may_use "$folder" "$used" || complain "${file#"$root"/}:$line links $lib from layer ${layer[$folder]} ($folder), layer ${layer[$used]}"
    done
  done < <(grep -rnE 'vantrel_library|target_link_libraries|DEPS' --include=CMakeLists.txt "$root/$folder" || true)
done
# The multiplicity setting only ever served a cycle.
if grep -rn LINK_INTERFACE_MULTIPLICITY --include=CMakeLists.txt --include='*.cmake' "$root" >/dev/null; then
  complain "LINK_INTERFACE_MULTIPLICITY is set: a link cycle is back"
fi

if [ "$failures" -gt 0 ]; then
  echo "layers: $failures upward reaches (see scripts/check-layers.sh for the table)" >&2
  exit 1
fi
echo "layers: every library includes and links only downward"
