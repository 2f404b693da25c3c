#!/usr/bin/env bash
# Sets up and builds basic_tool, then runs it with the arguments given.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build" basic_tool
exec "$root/build/tools/basic_tool/basic_tool" "$@"
