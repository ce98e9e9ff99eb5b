#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs each of them for a while:
#   [FUZZ_JOBS=n] [FUZZ_SEED=s] [FUZZ_RUNS=r] scripts/fuzz.sh [seconds per target] [target ...]
# Each target starts from its committed seeds in tests/fuzz/corpus/<name> and keeps what it
# finds in build-fuzz/corpus/<name>. A failing input is saved in build-fuzz/crashes/ and the
# script exits non-zero; copy such an input into tests/fuzz/corpus/<name>/ once it is fixed,
# so that the normal test run replays it. A tests/fuzz/<name>.dict beside the target is passed
# to it as its dictionary. With FUZZ_SEED the mutations follow that seed, so a run gives the
# same inputs in the same order on any machine, and FUZZ_RUNS ends each target after that
# many inputs at the latest: a slower machine only stops earlier in the same sequence. CI
# uses both, so that what passes here passes there. Without a seed every run explores anew.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
"$root/scripts/install-deps.sh" clang
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/tests/fuzz/fuzz_*; do targets+=("$(basename "$exe" | sed 's/^fuzz_//')"); done
fi
mkdir -p "$build/crashes"
# FUZZ_JOBS targets run at once (default 1); each reports when it ends.
jobs=${FUZZ_JOBS:-1}

fuzz_one() {
  local name=$1 work="$build/corpus/$1" options=()
  mkdir -p "$work"
  if [ -f "$root/tests/fuzz/$name.dict" ]; then options=(-dict="$root/tests/fuzz/$name.dict"); fi
  if [ -n "${FUZZ_SEED:-}" ]; then options+=(-seed="$FUZZ_SEED"); fi
  if [ -n "${FUZZ_RUNS:-}" ]; then options+=(-runs="$FUZZ_RUNS"); fi
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/tests/fuzz/fuzz_$name" "$work" "$root/tests/fuzz/corpus/$name" "${options[@]}" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=65536 \
        -artifact_prefix="$build/crashes/$name-" -print_final_stats=1 >"$build/fuzz_$name.log" 2>&1); then
    echo "fuzz_$name FAILED: see $build/fuzz_$name.log and $build/crashes/"
    tail -n 30 "$build/fuzz_$name.log"
    return 1
  fi
  echo "fuzz_$name: $(grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz_$name.log" | tr '\n' ' ')"
}

failed=0
running=0
for name in "${targets[@]}"; do
  echo "== fuzz_$name for ${seconds}s"
  if [ "$jobs" -le 1 ]; then
    fuzz_one "$name" || failed=1
    continue
  fi
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
