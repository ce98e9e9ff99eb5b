#!/usr/bin/env bash
# Builds the program and the tests of the worker threads with ThreadSanitizer (into
# build-tsan) and runs them: the worker board's own tests and whole runs with worker threads
# compared with the sequential run. Any data race report fails the run.
#   scripts/tsan-tests.sh [ctest arguments ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON \
  -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target vantrel vantrel-synth test_workers test_speed
cd "$build"
# The first report ends its process with a non-zero status, which fails its test. Reports are
# written to files (the whole runs keep the program's standard error in their scratch
# folders) and shown at the end. The suppressions cover FFmpeg's own libraries only.
reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp:log_path=$reports/report" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -R 'WorkBoard|WorkerCount|WorkerPlan|FrameWorkers|FrameReader|ParallelRun' "$@" ||
  status=$?
for report in "$reports"/report.*; do
  [ -e "$report" ] || continue
  echo "ThreadSanitizer report $report:" >&2
  head -n 150 "$report" >&2
done
exit "$status"
