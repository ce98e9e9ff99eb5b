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
# The first report ends the process with a non-zero status, which fails its test.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -R 'WorkBoard|WorkerCount|WorkerPlan|ParallelRun' "$@"
