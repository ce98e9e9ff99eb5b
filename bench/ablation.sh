#!/usr/bin/env bash
# What each group of shot features adds, on the held-out recordings of bench/accuracy.sh.
#   bench/ablation.sh WORK COUNT CORPUS
# WORK holds the recordings rec0 .. rec(COUNT-1) that bench/accuracy.sh made and scored
# (with its frame counts and Comskip's scores); CORPUS the training feature files of
# scripts/train-classifiers.sh (train-*.ts.features). Each row trains both classifiers on
# the corpus with the features allowed so far, and scores them on the held-out recordings
# with `vantrel-train decide`, which reports what the program would from the features the
# held-out recordings were analysed for once: frame F1 over all recordings, the worst F1 of
# one recording, and the median boundary error in frames. The held-out recordings never feed
# the training. A row "shipped" scores data/*.clf the same way and counts the recordings
# whose breaks differ from the program's own run, which must be none.
# ABLATION_TRAIN=N trains on the first N corpus files only; ABLATION_JOBS=N (default 7).
# Fitted rows are kept in WORK/ablation; remove that folder to fit again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
count=$2
corpus=$(realpath -m "$3")
bin="$root/build"
jobs=${ABLATION_JOBS:-7}
mkdir -p "$work/ablation"

extract_one() {
  local dir="$work/rec$1"
  if [ ! -f "$dir/rec.features" ]; then
    (cd "$work" && "$bin/tools/vantrel-train" extract "$dir/rec.ts" --truth "$dir/rec.truth" \
      --out "$dir/rec.features" >"$dir/extract.log" 2>&1) || { echo "extraction failed: $dir" >&2; return 1; }
  fi
}
# Decides and scores recording $1 with the classifiers in folder $2.
score_one() {
  local i=$1 row=$2 dir="$work/rec$1"
  "$bin/tools/vantrel-train" decide --logo "$row/logo.clf" --nologo "$row/nologo.clf" --out "$row/rec$i.result" \
    "$dir/rec.features"
  "$bin/tools/vantrel-score" --truth "$dir/rec.truth" --frames "$(cat "$dir/frames")" --result "$row/rec$i.result" \
    --name "rec$i" >"$row/rec$i.score"
}
export -f extract_one score_one
export work bin
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'extract_one {}'

training=()
while IFS= read -r f; do training+=("$f"); done < <(ls "$corpus"/train-*.ts.features | sort)
if [ -n "${ABLATION_TRAIN:-}" ]; then training=("${training[@]:0:$ABLATION_TRAIN}"); fi
[ ${#training[@]} -ge 2 ] || { echo "ablation: no training features in $corpus" >&2; exit 1; }

# F1 over all recordings, worst F1 of one recording with a break, median boundary error.
summary() {
  local med
  med=$(awk '/^#score/ { for (i = 6; i <= NF; i++) print $i }' "$@" | sort -n |
    awk '{ e[n++] = $1 } END { print n ? e[int((n - 1) / 2)] : "-" }')
  awk -v med="$med" '/^#score/ {
      tp += $2; t += $3; f += $4
      p = $4 ? $2 / $4 : ($3 ? 0 : 1); r = $3 ? $2 / $3 : 1; f1 = p + r ? 2 * p * r / (p + r) : 0
      if ($3 > 0 && (worst == "" || f1 < worst)) worst = f1
    } END {
      p = f ? tp / f : 1; r = t ? tp / t : 1
      printf "%-9.3f %-9.3f %s", p + r ? 2 * p * r / (p + r) : 0, worst == "" ? 1 : worst, med }' "$@"
}

rows=("18 features|1-18" "+ black|1-20" "+ audio|1-23,29,31" "+ relative|1-26,29-32" "+ rhythm|1-33"
  "+ surroundings|1-35" "+ colour|1-39" "+ logo around|all")
printf '%-14s %-22s %-9s %-9s %s\n' row features F1 worst "median boundary error"
shipped="$work/ablation/shipped"
mkdir -p "$shipped"
cp "$root/data/logo.clf" "$root/data/nologo.clf" "$shipped/"
for k in "${!rows[@]}"; do
  name=${rows[$k]%%|*}
  list=${rows[$k]#*|}
  row="$work/ablation/row$k"
  mkdir -p "$row"
  if [ ! -f "$row/nologo.clf" ]; then
    limit=(--features "$list")
    if [ "$list" = all ]; then limit=(); fi
    "$bin/tools/vantrel-train" fit --jobs "$jobs" "${limit[@]}" --logo-out "$row/logo.clf" \
      --nologo-out "$row/nologo.clf" "${training[@]}" >"$row/fit.log"
  fi
  export row
  seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'score_one {} "$row"'
  printf '%-14s %-22s %s\n' "$name" "$list" "$(summary "$row"/rec*.score)"
done
row=$shipped
export row
seq 0 $((count - 1)) | xargs -P "$jobs" -I{} bash -c 'score_one {} "$row"'
printf '%-14s %-22s %s\n' shipped 'data/*.clf' "$(summary "$shipped"/rec*.score)"
printf '%-14s %-22s %s\n' Comskip - "$(summary "$work"/rec*/score.comskip)"
differ=0
for i in $(seq 0 $((count - 1))); do
  cmp -s "$shipped/rec$i.result" "$work/rec$i/result.txt" || differ=$((differ + 1))
done
echo "recordings whose offline breaks differ from the program's run (shipped classifiers): $differ of $count"
