#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/check-layers.sh"
"$root/scripts/build.sh" build-test -DVANTREL_WERROR=ON
cd "$root/build-test"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
