#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang and libFuzzer in build-fuzz/
# and runs each for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target defaults to 20; without targets, every target of
# fuzz/fuzzers.cmake runs. Each run starts from the seed corpus
# fuzz/corpus/<name>/ (and the inputs of fuzz/regressions/<name>/), keeps
# what it finds in build-fuzz/fuzz-runs/<name>/corpus/, and stops at the
# first failure, leaving the failing input in build-fuzz/fuzz-runs/<name>/.
# The script prints the inputs tried per target and exits non-zero when any
# target failed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # The list in fuzz/fuzzers.cmake: set(BRISKO_FUZZERS a b c ...)
  read -r -a targets < <(sed -n 's/^set(BRISKO_FUZZERS \(.*\))$/\1/p' \
    "$root/fuzz/fuzzers.cmake")
fi

# libFuzzer ships in Debian's libclang-rt-14-dev, which clang only
# recommends.
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null |
    grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    libclang-rt-14-dev >&2
fi

build="$root/build-fuzz"
fuzzer_targets=()
for t in "${targets[@]}"; do fuzzer_targets+=("${t}_fuzzer"); done
"$root/scripts/setup.sh" "$build" "${fuzzer_targets[@]}" -- \
  -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_FUZZ=ON -DBRISKO_STAMP=OFF

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1

failed=0
passed_count=0
failed_count=0
for t in "${targets[@]}"; do
  runs="$build/fuzz-runs/$t"
  mkdir -p "$runs/corpus"
  seeds=("$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && seeds+=("$root/fuzz/regressions/$t")
  log="$runs/fuzz.log"
  if (cd "$runs" && "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" \
        -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$runs/" corpus "${seeds[@]}") >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    failed=1
  fi
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus=$(find "$runs/corpus" -type f | wc -l)
  echo "fuzz: $t: $result, ${inputs:-?} inputs in ${seconds} s, corpus $corpus"
  if [ "$result" = ok ]; then
    passed_count=$((passed_count + 1))
  else
    failed_count=$((failed_count + 1))
    grep -E 'property failed|input:|detail:|ERROR: |SUMMARY' "$log" | head -n 20 >&2 || true
    ls "$runs"/crash-* "$runs"/leak-* "$runs"/timeout-* "$runs"/oom-* 2>/dev/null >&2 || true
  fi
done
echo "fuzz: $passed_count passed, $failed_count failed"
exit "$failed"
