#!/usr/bin/env bash
# Builds the sanitizer trees and runs the test suite under them.
#
#   scripts/ci_sanitizers.sh [asan] [tsan]     (both when none is named)
#
# asan: build-asan/, clang with -DBRISKO_SANITIZE=address,undefined. The
#       whole suite runs (the tools that the black-box tests start are
#       instrumented too), then the full-size load and fault runs (label
#       "load": 1,000 runs of basic_tool against misbehaving listeners, and
#       1,000 quick exits under running tasks). Tests labelled "slow" are
#       left out: they configure and build plain trees of their own, so no
#       instrumented code runs in them; the plain suite runs them.
# tsan: build-tsan/, clang with -DBRISKO_SANITIZE=thread. Only the tests
#       where threads meet run (label "threads", see
#       tests/hardening/CMakeLists.txt).
#
# Every sanitizer finding is fatal, in the test programs and in the tools
# they start. Leak checking is on: process state that the library makes and
# never frees stays reachable and is not reported; the few cases that
# become unreachable by design are listed in tests/hardening/lsan.supp.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(asan tsan)

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1
# The tools that tests start may run with a private /tmp, where a checkout
# below /tmp is out of sight: the suppressions are read from a copy
# elsewhere.
suppressions_dir=$(mktemp -d /var/tmp/brisko-lsan.XXXXXX)
trap 'rm -rf "$suppressions_dir"' EXIT
cp "$root/tests/hardening/lsan.supp" "$suppressions_dir/lsan.supp"
chmod -R a+rX "$suppressions_dir"
export LSAN_OPTIONS=suppressions=$suppressions_dir/lsan.supp
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

elapsed() { echo $(( $(date +%s) - $1 )); }

for mode in "${modes[@]}"; do
  case "$mode" in
    asan)
      start=$(date +%s)
      "$root/scripts/setup.sh" "$root/build-asan" -- \
        -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_SANITIZE=address,undefined \
        -DBRISKO_LOAD_FULL=ON
      echo "ci_sanitizers: asan build took $(elapsed "$start") s"
      start=$(date +%s)
      (cd "$root/build-asan" &&
        ctest --output-on-failure --timeout 600 -j "$jobs" -LE 'slow|load')
      echo "ci_sanitizers: asan suite took $(elapsed "$start") s"
      start=$(date +%s)
      log="$root/build-asan/load_runs.log"
      if (cd "$root/build-asan" && ctest -V -L load) >"$log" 2>&1; then
        grep -E '^[0-9]+: (phase|quick exit)|tests passed' "$log" || true
      else
        tail -n 200 "$log"
        echo "ci_sanitizers: asan load runs failed (whole log: $log)" >&2
        exit 1
      fi
      echo "ci_sanitizers: asan load runs took $(elapsed "$start") s"
      ;;
    tsan)
      start=$(date +%s)
      "$root/scripts/setup.sh" "$root/build-tsan" hardening_threads -- \
        -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_SANITIZE=thread
      echo "ci_sanitizers: tsan build took $(elapsed "$start") s"
      start=$(date +%s)
      (cd "$root/build-tsan" &&
        ctest --output-on-failure --timeout 900 -j "$jobs" -L threads)
      echo "ci_sanitizers: tsan subset took $(elapsed "$start") s"
      ;;
    *)
      echo "ci_sanitizers: unknown mode $mode (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
