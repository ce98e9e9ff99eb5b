#!/usr/bin/env bash
# Builds the program and the bad-input tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (into build-asan) and runs those tests: every damaged or hostile
# input must end in time, with complete results or a clear reason, and without a sanitizer
# report (leaks included).
#   scripts/sanitize-tests.sh [ctest arguments ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_SANITIZE=ON \
  -DVANTREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target vantrel vantrel-cut vantrel-render test_badinput
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 -R 'BadInput|Adversarial' "$@"
