#!/usr/bin/env bash
# Instructions per flag of each flag operation, counted with Valgrind's
# callgrind (bench/flag_instructions.cc), for N = 16, 1,024 and 65,536.
#
#   bench/instructions.sh [BUILD_DIR]     (default: build/)
#
# Prints CSV on standard output: operation,n,instructions,per_flag. Counts
# of executed instructions do not depend on the caches or the load of the
# machine, so a per-flag figure that stays flat as N grows shows a linear
# algorithm, and one that grows by a constant step each time N is multiplied
# by 64 shows N log N (the name-ordered listings sort the flags).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}

if ! command -v valgrind >/dev/null; then
  echo "instructions: installing valgrind" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq valgrind >&2
fi
"$root/scripts/setup.sh" "$build_dir" brisko_flag_instructions

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --collect-atstart=no \
  --callgrind-out-file="$out/callgrind.out" \
  "$build_dir/bench/brisko_flag_instructions" 2> "$out/valgrind.log" || {
  cat "$out/valgrind.log" >&2
  exit 1
}

echo "operation,n,instructions,per_flag"
for dump in "$out"/callgrind.out.*; do
  name=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  total=$(sed -n 's/^summary: //p' "$dump")
  [ -n "$name" ] && echo "${name%/*},${name#*/},$total"
done | sort -t, -k1,1 -k2,2n |
  awk -F, '{ printf "%s,%s,%s,%.0f\n", $1, $2, $3, $3 / $2 }'
