#!/usr/bin/env bash
# Sets up and builds everything, then runs the whole test suite with CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
cd "$root/build"
exec ctest --output-on-failure --timeout 300 -j "$(nproc)"
